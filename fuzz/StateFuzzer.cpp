// Feeds arbitrary bytes to the processor as a saved state, then saves and processes a block.
// Any crash, sanitizer report, unreadable save or non-finite parameter stops the run.

#include "processor/QuillwarpAudioProcessor.h"
#include "processor/StateBlock.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

struct Harness
{
    Harness()
    {
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getStateInformation (freshState);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    QuillwarpAudioProcessor processor;
    juce::MemoryBlock freshState;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

// Built once and never destroyed: constructing a processor per input would dwarf the work under test.
Harness& harness()
{
    static auto* instance = new Harness();
    return *instance;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}

void fillWithTestSignal (juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.5f * std::sin (0.05f * static_cast<float> (i + 7 * channel)));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    auto& processor = h.processor;

    // Every input starts from the same state, so a finding replays on its own.
    processor.setStateInformation (h.freshState.getData(), static_cast<int> (h.freshState.getSize()));
    processor.releaseResources();

    processor.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, INT_MAX)));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    check (parseStateTree (saved.getData(), static_cast<int> (saved.getSize()), processor.getApvts().state.getType()).isValid());
    check (processor.getCurrentProgram() >= 0 && processor.getCurrentProgram() < processor.getNumPrograms());

    fillWithTestSignal (h.buffer);
    processor.processBlock (h.buffer, h.midi);

    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<const juce::RangedAudioParameter&> (*parameter);
        check (std::isfinite (parameter->getValue()));
        check (std::isfinite (processor.getApvts().getRawParameterValue (ranged.paramID)->load()));
    }

    return 0;
}
