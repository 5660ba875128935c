// Engine throughput as a real-time factor ("rtf": seconds of stereo audio processed per CPU
// second) on a noise input, at the parameter defaults, at a heavy setting and for each factory
// program; the floor: the maths library calls that the chain makes per frame, alone; and the
// whole processBlock at the defaults, whose difference from engine/defaults is the processor's own cost.

#include "processor/FactoryPresets.h"
#include "processor/ParameterIds.h"
#include "processor/QuillwarpAudioProcessor.h"
#include "processor/engine/EffectEngine.h"
#include "tests/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int numChannels = 2;
constexpr double benchTempo = 120.0;

// The record the processor hands the engine, so the scaling is the processor's own.
EngineParameters defaultSetting()
{
    QuillwarpAudioProcessor processor;
    return processor.snapshotParameters();
}

// Every percent parameter at 100, ring and resonator at 4000 Hz, a 900 ms echo, 1/128 fractures.
EngineParameters heavySetting()
{
    QuillwarpAudioProcessor processor;

    using namespace ParameterIds;

    for (const auto* id : { drive, crush, ring, resonance, resDecay, glitch, reverse, delay, feedback, spectralWave, chaos, mix })
        setPlain (processor, id, 100.0f);

    setPlain (processor, ringFreq, 4000.0f);
    setPlain (processor, resFreq, 4000.0f);
    setPlain (processor, delayTime, 900.0f);
    setPlain (processor, division, 5.0f);
    return processor.snapshotParameters();
}

EngineParameters programSetting (int index)
{
    QuillwarpAudioProcessor processor;
    processor.setCurrentProgram (index);
    return processor.snapshotParameters();
}

juce::AudioBuffer<float> noiseSeconds (double sampleRate, double seconds)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    juce::AudioBuffer<float> noise (numChannels, static_cast<int> (sampleRate * seconds));

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, distribution (generator));

    return noise;
}

void reportRealTimeFactor (benchmark::State& state, double sampleRate, int blockSize)
{
    const auto seconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["rtf"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

// Feeds consecutive blocks of noise to processBlockInPlace and times them once the modulation and
// the lines have settled, as they would in use.
template <typename ProcessBlockInPlace>
void timeNoiseBlocks (benchmark::State& state, double sampleRate, int blockSize, ProcessBlockInPlace&& processBlockInPlace)
{
    const auto noise = noiseSeconds (sampleRate, 2.0);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    int position = 0;

    auto processNext = [&]
    {
        if (position + blockSize > noise.getNumSamples())
            position = 0;

        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, noise, c, position, blockSize);

        position += blockSize;
        processBlockInPlace (block);
    };

    for (int i = 0; i < static_cast<int> (sampleRate) / blockSize; ++i)
        processNext();

    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        processNext();
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, sampleRate, blockSize);
}

void runEngine (benchmark::State& state, const EngineParameters& params)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));

    EffectEngine engine;
    engine.prepare (sampleRate, blockSize, numChannels);

    timeNoiseBlocks (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& block)
                     { engine.process (block, params, benchTempo); });
}

// The whole processBlock at the defaults: compared with engine/defaults, the difference is what
// the processor adds around the engine (tempo, parameter snapshot, meters).
void runProcessor (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));

    QuillwarpAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    timeNoiseBlocks (state, sampleRate, blockSize, [&] (juce::AudioBuffer<float>& block)
                     { processor.processBlock (block, midi); });
}

// The library calls a stereo frame of the chain makes at the heavy setting (reduce 1): per sample
// two sinf and one exp2f for the ring and spectral LFOs, one exp2f, one tanf and one sinf for the
// spectral filter; per channel five tanhf (drive, resonator, spectral, echo write, output), one
// exp2f (resonator), one sinf (echo) and one roundf (crush); per block three powf, one expf, one
// sqrtf, and per block and channel one tanhf (the drive normalisation).
void mathsFloor (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto blockSize = static_cast<int> (state.range (1));

    constexpr int tableSize = 4096;
    std::vector<float> table (tableSize + 16);
    std::mt19937 generator (2);
    std::uniform_real_distribution<float> distribution (0.0f, 1.0f);

    for (auto& value : table)
        value = distribution (generator);

    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    int frame = 0;

    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        float perBlock = std::pow (2.0f, table[static_cast<size_t> (frame & 4095)] * 13.8f) + std::pow (10.0f, table[1] * 0.3f) + std::pow (10.0f, table[2] * 0.3f) + std::exp (table[3] * -2.0f) + std::sqrt (table[4] * 2.4e6f) + std::tanh (table[5] * 4.0f + 9.0f) + std::tanh (table[6] * 4.0f + 9.0f);
        benchmark::DoNotOptimize (perBlock);

        for (int i = 0; i < blockSize; ++i, ++frame)
        {
            const auto* r = table.data() + (frame & (tableSize - 1));
            auto a = 0.0f;
            auto b = std::sin (r[1] * twoPi);
            auto c = std::exp2 (r[2] * 3.6f - 1.8f);
            auto d = std::sin (r[3] * twoPi);
            a += std::exp2 (r[4] * 6.0f - 3.0f);
            b += std::tan (r[5] * 1.3f);
            c += std::sin (r[6] * 2.3f + 1.7f);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto* q = r + 7 + channel * 4;
                a += std::tanh (q[0] * 16.0f - 8.0f);
                b += std::round (q[1] * 4.6f - 2.3f);
                c += std::exp2 (q[2] * 0.8f - 0.4f);
                d += std::tanh (q[3] * 3.0f - 1.5f);
                a += std::tanh (q[0] * 2.0f - 1.0f);
                b += std::sin (q[1] * twoPi - 0.7f);
                c += std::tanh (q[2] * 2.4f - 1.2f);
                d += std::tanh (q[3] * 1.6f - 0.8f);
            }

            benchmark::DoNotOptimize (a + b + c + d);
        }
    }

    reportRealTimeFactor (state, sampleRate, blockSize);
}

void applyRateAndBlockArgs (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "rate", "block" });

    for (const auto rate : { 48000, 44100 })
        for (const auto block : { 512, 64 })
            benchmark->Args ({ rate, block });

    benchmark->Unit (benchmark::kMicrosecond);
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark ("engine/defaults", [params = defaultSetting()] (benchmark::State& state)
                                  { runEngine (state, params); })
        ->Apply (applyRateAndBlockArgs);
    benchmark::RegisterBenchmark ("engine/heavy", [params = heavySetting()] (benchmark::State& state)
                                  { runEngine (state, params); })
        ->Apply (applyRateAndBlockArgs);
    benchmark::RegisterBenchmark ("floor/heavy", mathsFloor)->Apply (applyRateAndBlockArgs);
    benchmark::RegisterBenchmark ("processBlock/defaults", runProcessor)->Apply (applyRateAndBlockArgs);

    for (int index = 0; index < static_cast<int> (factoryPresets.size()); ++index)
    {
        // A slash in a program's name would read as another level of the benchmark's name.
        std::string programName = factoryPresets[static_cast<size_t> (index)].name;
        std::replace (programName.begin(), programName.end(), '/', '-');
        const auto name = "program/" + std::to_string (index) + " " + programName;
        benchmark::RegisterBenchmark (name.c_str(), [params = programSetting (index)] (benchmark::State& state)
                                      { runEngine (state, params); })
            ->Apply (applyRateAndBlockArgs);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
