#include "processor/QuillwarpAudioProcessor.h"

int QuillwarpAudioProcessor::getNumPrograms() { return 8; }
int QuillwarpAudioProcessor::getCurrentProgram() { return currentProgram.load (std::memory_order_relaxed); }
void QuillwarpAudioProcessor::setCurrentProgram (int) {}
const juce::String QuillwarpAudioProcessor::getProgramName (int) { return {}; }
void QuillwarpAudioProcessor::changeProgramName (int, const juce::String&) {}
void QuillwarpAudioProcessor::mutateCurrentPreset() {}
void QuillwarpAudioProcessor::setParameterValue (const juce::String&, float) {}
