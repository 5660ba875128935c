#include "processor/QuillwarpAudioProcessor.h"

bool QuillwarpAudioProcessor::loadSample (const juce::File&, juce::String& errorMessage)
{
    errorMessage = {};
    return false;
}
bool QuillwarpAudioProcessor::hasLoadedSample() const { return loadedSample.load() != nullptr; }
juce::String QuillwarpAudioProcessor::getLoadedSampleName() const { return {}; }
bool QuillwarpAudioProcessor::isSamplePlaying() const { return samplePlaying.load(); }
void QuillwarpAudioProcessor::setSamplePlaying (bool) {}
void QuillwarpAudioProcessor::renderSamplePlayback (juce::AudioBuffer<float>& buffer) { buffer.clear(); }
