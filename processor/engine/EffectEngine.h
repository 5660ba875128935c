#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <random>
#include <vector>

#include "processor/engine/EngineParameters.h"

class EffectEngine
{
public:
    EffectEngine();

    void prepare (double newSampleRate, int maximumBlockSize, int numOutputChannels);
    void reset();
    void process (juce::AudioBuffer<float>& buffer, const EngineParameters& params, double bpm);

private:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    double sampleRate = 44100.0;
    int numChannels = 2;

    std::array<std::vector<float>, 2> resonatorLines;
    std::array<std::vector<float>, 2> delayLines;
    std::array<std::vector<float>, 2> captureLines;

    // The engine fills in its state in the next step of the build.
};
