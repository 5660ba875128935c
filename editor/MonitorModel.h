#pragma once

#include <array>
#include <cstddef>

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
inline constexpr std::array<const char*, numSnapshotParameters> snapshotParameterIds {
    "input", "drive", "crush", "reduce", "ring", "ringFreq", "resonance",
    "resFreq", "resDecay", "glitch", "division", "reverse", "delay", "delayTime",
    "feedback", "tone", "spectralWave", "spectralRate", "chaos", "output", "mix"
};

InstabilityValues computeInstability (const ParameterSnapshot& snapshot);
