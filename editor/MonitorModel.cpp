/*
 * Reduces a parameter snapshot to the monitor's five drive values. Mix becomes totalEffect, and
 * the mean of the other settings, plus a few weighted ones, feeds each remaining value before it
 * is scaled by totalEffect.
 */
#include "editor/MonitorModel.h"

#include <juce_core/juce_core.h>

InstabilityValues computeInstability (const ParameterSnapshot& s)
{
    InstabilityValues values;

    values.totalEffect = juce::jlimit (0.0f, 1.0f, s[SnapshotIndex::mix]);

    // Every setting but "mix", which scales the whole monitor instead.
    auto sum = 0.0f;
    for (size_t i = 0; i < SnapshotIndex::mix; ++i)
        sum += s[i];

    // Divides by the index of mix, which is the count of settings before it; twenty values of 0.5
    // with mix at 1 give intensity 0.59.
    const auto mean = juce::jlimit (0.0f, 1.0f, sum / static_cast<float> (SnapshotIndex::mix));
    const auto total = values.totalEffect;

    values.intensity = (mean * 0.82f + 0.18f) * total;
    values.motion = juce::jlimit (0.0f, 1.0f, (mean * 0.48f + 0.10f + s[SnapshotIndex::chaos] * 0.20f + s[SnapshotIndex::spectralRate] * 0.12f + s[SnapshotIndex::delayTime] * 0.10f) * total);
    values.energy = juce::jlimit (0.0f, 1.0f, (mean * 0.56f + 0.10f + s[SnapshotIndex::drive] * 0.16f + s[SnapshotIndex::feedback] * 0.09f + s[SnapshotIndex::output] * 0.09f) * total);
    values.fracture = juce::jlimit (0.0f, 1.0f, (mean * 0.52f + 0.08f + s[SnapshotIndex::glitch] * 0.18f + s[SnapshotIndex::ring] * 0.11f + s[SnapshotIndex::resonance] * 0.11f) * total);

    return values;
}
