#pragma once

#include "processor/QuillwarpAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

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

    // Stand-ins for what the audio thread or a program change would write.
    static void setRmsLevel (QuillwarpAudioProcessor& p, float level) { p.rmsLevel.store (level); }
    static void setPeakLevel (QuillwarpAudioProcessor& p, float level) { p.peakLevel.store (level); }
    static void setActivityLevel (QuillwarpAudioProcessor& p, float level) { p.activityLevel.store (level); }
    static void setHostBpm (QuillwarpAudioProcessor& p, double bpm) { p.hostBpm.store (bpm); }
    static void setEffectiveBpm (QuillwarpAudioProcessor& p, double bpm) { p.effectiveBpm.store (bpm); }
    static void setSamplePlayingFlag (QuillwarpAudioProcessor& p, bool playing) { p.samplePlaying.store (playing); }
    static void setHostIsPlaying (QuillwarpAudioProcessor& p, bool playing) { p.hostIsPlaying.store (playing); }
    static void setCurrentProgramIndex (QuillwarpAudioProcessor& p, int index) { p.currentProgram.store (index); }
};

// Writes a plain value to the parameter with that ID, as a host or a control would. A parameter
// that does not exist is a mistake in the test, which the exception makes fail at once.
inline void setPlain (QuillwarpAudioProcessor& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.getApvts().getParameter (id);

    if (parameter == nullptr)
        throw std::invalid_argument ("no parameter " + id.toStdString());

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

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
