#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "processor/ParameterIds.h"

// The instability monitor's drive values, each 0..1.
struct InstabilityValues
{
    float totalEffect = 0.0f;
    float intensity = 0.0f;
    float motion = 0.0f;
    float energy = 0.0f;
    float fracture = 0.0f;
};

constexpr std::size_t numSnapshotParameters = 21;
constexpr std::size_t signalHistoryLength = 96;

using ParameterSnapshot = std::array<float, numSnapshotParameters>;

// The parameter IDs behind each snapshot index; "tempoSource" has no place here.
// clang-format off
inline constexpr std::array<const char*, numSnapshotParameters> snapshotParameterIds {
    ParameterIds::input, ParameterIds::drive, ParameterIds::crush, ParameterIds::reduce, ParameterIds::ring,
    ParameterIds::ringFreq, ParameterIds::resonance, ParameterIds::resFreq, ParameterIds::resDecay,
    ParameterIds::glitch, ParameterIds::division, ParameterIds::reverse, ParameterIds::delay,
    ParameterIds::delayTime, ParameterIds::feedback, ParameterIds::tone, ParameterIds::spectralWave,
    ParameterIds::spectralRate, ParameterIds::chaos, ParameterIds::output, ParameterIds::mix
};
// clang-format on

// Where each parameter's value sits in a snapshot, named after its ID.
namespace SnapshotIndex
{
constexpr std::size_t of (std::string_view id)
{
    for (std::size_t i = 0; i < snapshotParameterIds.size(); ++i)
        if (id == snapshotParameterIds[i])
            return i;

    return snapshotParameterIds.size();
}

inline constexpr auto input = of (ParameterIds::input);
inline constexpr auto drive = of (ParameterIds::drive);
inline constexpr auto crush = of (ParameterIds::crush);
inline constexpr auto reduce = of (ParameterIds::reduce);
inline constexpr auto ring = of (ParameterIds::ring);
inline constexpr auto ringFreq = of (ParameterIds::ringFreq);
inline constexpr auto resonance = of (ParameterIds::resonance);
inline constexpr auto resFreq = of (ParameterIds::resFreq);
inline constexpr auto resDecay = of (ParameterIds::resDecay);
inline constexpr auto glitch = of (ParameterIds::glitch);
inline constexpr auto division = of (ParameterIds::division);
inline constexpr auto reverse = of (ParameterIds::reverse);
inline constexpr auto delay = of (ParameterIds::delay);
inline constexpr auto delayTime = of (ParameterIds::delayTime);
inline constexpr auto feedback = of (ParameterIds::feedback);
inline constexpr auto tone = of (ParameterIds::tone);
inline constexpr auto spectralWave = of (ParameterIds::spectralWave);
inline constexpr auto spectralRate = of (ParameterIds::spectralRate);
inline constexpr auto chaos = of (ParameterIds::chaos);
inline constexpr auto output = of (ParameterIds::output);
inline constexpr auto mix = of (ParameterIds::mix);

// "mix" scales the whole monitor and is left out of the mean of the others, which sum first.
static_assert (mix == numSnapshotParameters - 1);
} // namespace SnapshotIndex

InstabilityValues computeInstability (const ParameterSnapshot& snapshot);
