#include "editor/MonitorModel.h"

#include <juce_core/juce_core.h>

InstabilityValues computeInstability (const ParameterSnapshot& s)
{
    InstabilityValues values;

    values.totalEffect = juce::jlimit (0.0f, 1.0f, s[20]);

    // Every setting but "mix", which scales the whole monitor instead.
    auto sum = 0.0f;
    for (size_t i = 0; i < 20; ++i)
        sum += s[i];

    const auto mean = juce::jlimit (0.0f, 1.0f, sum / 20.0f);
    const auto total = values.totalEffect;

    values.intensity = (mean * 0.82f + 0.18f) * total;
    values.motion = juce::jlimit (0.0f, 1.0f, (mean * 0.48f + 0.10f + s[18] * 0.20f + s[17] * 0.12f + s[13] * 0.10f) * total);
    values.energy = juce::jlimit (0.0f, 1.0f, (mean * 0.56f + 0.10f + s[1] * 0.16f + s[14] * 0.09f + s[19] * 0.09f) * total);
    values.fracture = juce::jlimit (0.0f, 1.0f, (mean * 0.52f + 0.08f + s[9] * 0.18f + s[4] * 0.11f + s[6] * 0.11f) * total);

    return values;
}
