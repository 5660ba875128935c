#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "processor/engine/EffectEngine.h"

// The plug-in's audio processor: the one object that owns every parameter, the effect engine, the
// loaded sample and the values the editor shows. Its operations live in four sources:
// QuillwarpAudioProcessor.cpp (construction, identity, preparation and block processing),
// ProcessorPrograms.cpp (factory programs and MUTATE), StateBlock.cpp (saving and restoring the
// state block) and SamplePlayback.cpp (loading a sample and previewing it).
class QuillwarpAudioProcessor : public juce::AudioProcessor
{
public:
    struct LoadedSample
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 44100.0;
        juce::String name;
    };

    QuillwarpAudioProcessor();
    ~QuillwarpAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void mutateCurrentPreset();

    bool loadSample (const juce::File& file, juce::String& errorMessage);
    bool hasLoadedSample() const;
    juce::String getLoadedSampleName() const;
    bool isSamplePlaying() const;
    void setSamplePlaying (bool shouldPlay);

    bool isStandalone() const;
    bool isHostPlaying() const;
    double getEffectiveBpm (double hostTempo) const;
    EngineParameters snapshotParameters() const;

    //==============================================================================
    // Every parameter and the state tree; controls attach to it by parameter ID.
    juce::AudioProcessorValueTreeState& getApvts() { return apvts; }
    const juce::AudioProcessorValueTreeState& getApvts() const { return apvts; }

    // What the last block measured and ran at, for the editor to poll (each on its own, no lock).
    float getRmsLevel() const { return rmsLevel.load (std::memory_order_relaxed); }
    float getPeakLevel() const { return peakLevel.load (std::memory_order_relaxed); }
    float getActivityLevel() const { return activityLevel.load (std::memory_order_relaxed); }
    double getHostBpm() const { return hostBpm.load (std::memory_order_relaxed); }
    // The effective tempo the engine ran at; getEffectiveBpm works it out from a host tempo.
    double getEngineBpm() const { return effectiveBpm.load (std::memory_order_relaxed); }

private:
    float readRawParameter (const char* id) const;
    void setParameterValue (const juce::String& id, float plainValue);
    void renderSamplePlayback (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    // In this order they are constructed, and destroyed in reverse.
    juce::AudioProcessorValueTreeState apvts;

    // Written by the audio thread once per block, polled by the editor.
    std::atomic<float> rmsLevel { 0.0f };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<float> activityLevel { 0.0f };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<double> effectiveBpm { 120.0 };

    EffectEngine engine;

    // Sample loading and preview.
    juce::AudioFormatManager formatManager;
    std::atomic<std::shared_ptr<LoadedSample>> loadedSample;
    std::atomic<bool> samplePlaying { false };
    std::atomic<double> playPosition { 0.0 };
    // The message thread rewinds by request and the renderer applies it, so a block in flight
    // cannot write an old position back over a rewind.
    std::atomic<bool> rewindRequested { false };
    // Raised while the renderer decides whether a run's end clears the flag; a start waits for it
    // to fall, so the clear can never land on the flag that start sets.
    std::atomic<bool> endingRun { false };

    std::atomic<bool> hostIsPlaying { false };
    double currentSampleRate = 44100.0;

    // Programs and MUTATE. A host's program change can arrive on the audio thread (VST3) while
    // MUTATE reads it on the message thread.
    std::atomic<int> currentProgram { 0 };
    std::uint64_t mutationState = 0x72617374;

    friend struct QuillwarpProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillwarpAudioProcessor)
};
