#pragma once

#include "processor/QuillwarpAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Reaches the processor's private state where a test must see it directly.
struct QuillwarpProcessorTestAccess
{
    static double currentSampleRate (const QuillwarpAudioProcessor& p) { return p.currentSampleRate; }
    static double playPosition (const QuillwarpAudioProcessor& p) { return p.playPosition.load(); }
    static void setPlayPosition (QuillwarpAudioProcessor& p, double position) { p.playPosition.store (position); }
    static std::uint64_t mutationState (const QuillwarpAudioProcessor& p) { return p.mutationState; }
    static float readRawParameter (const QuillwarpAudioProcessor& p, const char* id) { return p.readRawParameter (id); }
    static void renderSamplePlayback (QuillwarpAudioProcessor& p, juce::AudioBuffer<float>& buffer) { p.renderSamplePlayback (buffer); }
    static std::shared_ptr<QuillwarpAudioProcessor::LoadedSample> loadedSample (const QuillwarpAudioProcessor& p) { return p.loadedSample.load(); }
    static juce::AudioFormatManager& formatManager (QuillwarpAudioProcessor& p) { return p.formatManager; }
};

// Makes processors that believe they run inside the standalone wrapper while it lives.
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        // JUCE 7.0.5 gives a new processor its wrapperType from this, not from the host type above.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }

    ~ScopedWrapperType()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

private:
    juce::AudioProcessor::WrapperType previous;
};

// A play head whose position the test sets directly.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};
