#include "processor/engine/EffectEngine.h"

EffectEngine::EffectEngine() = default;

void EffectEngine::prepare (double newSampleRate, int, int numOutputChannels)
{
    sampleRate = juce::jmax (newSampleRate, 8000.0);
    numChannels = juce::jlimit (1, 2, numOutputChannels);
}

void EffectEngine::reset() {}

void EffectEngine::process (juce::AudioBuffer<float>&, const EngineParameters&, double) {}
