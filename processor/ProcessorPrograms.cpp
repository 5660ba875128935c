#include "processor/QuillwarpAudioProcessor.h"

#include "processor/FactoryPresets.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace
{
// How far MUTATE may move a parameter either side of its stored value, on the 0..1 scale.
float mutationAmount (std::string_view id)
{
    if (id == ParameterIds::output)
        return 0.05f;

    if (id == ParameterIds::reduce || id == ParameterIds::division)
        return 0.10f;

    if (id == ParameterIds::ringFreq || id == ParameterIds::resFreq || id == ParameterIds::delayTime || id == ParameterIds::tone || id == ParameterIds::spectralRate)
        return 0.13f;

    return 0.16f;
}

// Gain and blend are the user's to set; a variation never moves them.
bool isNeverMutated (std::string_view id)
{
    return id == ParameterIds::input || id == ParameterIds::mix;
}

// drand48's generator: repeatable from the same starting state on every platform.
std::uint64_t nextMutationState (std::uint64_t state)
{
    constexpr std::uint64_t multiplier = 0x5DEECE66Dull;
    constexpr std::uint64_t increment = 0xBull;
    constexpr std::uint64_t mask = (std::uint64_t { 1 } << 48) - 1;

    return (state * multiplier + increment) & mask;
}

// The top 32 bits of the 48-bit state as a float in [0, 1 - 2^-23].
float unitFromMutationState (std::uint64_t state)
{
    constexpr auto largest = 0.9999999f;
    const auto bits = static_cast<std::uint32_t> (state >> 16);

    return std::min (static_cast<float> (bits) * 0x1p-32f, largest);
}

bool isProgramIndex (int index)
{
    return static_cast<unsigned int> (index) < factoryPresets.size();
}
} // namespace

int QuillwarpAudioProcessor::getNumPrograms()
{
    return static_cast<int> (factoryPresets.size());
}

int QuillwarpAudioProcessor::getCurrentProgram()
{
    return currentProgram.load (std::memory_order_relaxed);
}

void QuillwarpAudioProcessor::setCurrentProgram (int index)
{
    if (! isProgramIndex (index))
        return;

    currentProgram.store (index, std::memory_order_relaxed);

    for (const auto& [id, value] : factoryPresets[static_cast<size_t> (index)].values)
        setParameterValue (id, value);
}

const juce::String QuillwarpAudioProcessor::getProgramName (int index)
{
    if (! isProgramIndex (index))
        return {};

    return factoryPresets[static_cast<size_t> (index)].name;
}

void QuillwarpAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void QuillwarpAudioProcessor::mutateCurrentPreset()
{
    const auto program = getCurrentProgram();

    if (! isProgramIndex (program))
        return;

    for (const auto& [id, storedValue] : factoryPresets[static_cast<size_t> (program)].values)
    {
        if (isNeverMutated (id))
            continue;

        auto* parameter = apvts.getParameter (id);

        if (parameter == nullptr)
            continue;

        const auto amount = mutationAmount (id);
        mutationState = nextMutationState (mutationState);
        const auto u = unitFromMutationState (mutationState);

        // Around the stored value, not the present one, so variations never drift.
        const auto& range = parameter->getNormalisableRange();
        const auto stored = range.convertTo0to1 (range.snapToLegalValue (storedValue));
        const auto varied = juce::jlimit (0.0f, 1.0f, (u + u - 1.0f) * amount + stored);

        setParameterValue (id, range.snapToLegalValue (range.convertFrom0to1 (varied)));
    }
}

void QuillwarpAudioProcessor::setParameterValue (const juce::String& id, float plainValue)
{
    auto* parameter = apvts.getParameter (id);

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();

    // One gesture per value, so a host records each as one automation change.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}
