/*
 * Checks the processor's 22 parameters against a table written out by hand: order, IDs, names,
 * labels, ranges, skews, defaults and the text shown at each default. Further tests cover how
 * written values are snapped and clamped, how a few values read as text and back, and that a NaN
 * from a host, by any route, leaves the parameter at its default and reaches neither the audio nor
 * the saved state. `parameter` looks a parameter up by ID and throws if it is missing;
 * `plainAfterWriting` writes a plain value the way a host does, through the normalised range, and
 * reads back the plain value held.
 */
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// start, end, interval and skew mirror the fields of a NormalisableRange; defaultValue is a plain
// value and defaultText is the text shown at that default.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start;
    float end;
    float interval;
    float skew;
    float defaultValue;
    const char* label;
    const char* defaultText;
};

// The parameter table, written out independently of the layout code.
const ParameterRow parameterTable[] {
    { "input", "Input", -18.0f, 18.0f, 0.01f, 1.0f, 0.0f, "", "0.00" },
    { "drive", "Drive", 0.0f, 100.0f, 0.1f, 1.0f, 8.0f, "%", "8.0%" },
    { "crush", "Crush", 0.0f, 100.0f, 0.1f, 1.0f, 4.0f, "%", "4.0%" },
    { "reduce", "Decimate", 1.0f, 32.0f, 1.0f, 1.0f, 1.0f, "", "1" },
    { "ring", "Ring mix", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "0.0%" },
    { "ringFreq", "Ring frequency", 20.0f, 4000.0f, 0.01f, 0.28f, 220.0f, "", "220.00" },
    { "resonance", "Resonator mix", 0.0f, 100.0f, 0.1f, 1.0f, 8.0f, "%", "8.0%" },
    { "resFreq", "Resonator frequency", 30.0f, 4000.0f, 0.01f, 0.28f, 440.0f, "", "440.00" },
    { "resDecay", "Resonator decay", 0.0f, 100.0f, 0.1f, 1.0f, 35.0f, "%", "35.0%" },
    { "glitch", "Fracture", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "0.0%" },
    { "division", "Fracture division", 0.0f, 5.0f, 1.0f, 1.0f, 2.0f, "", "1/16" },
    { "reverse", "Reverse chance", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "0.0%" },
    { "delay", "Delay mix", 0.0f, 100.0f, 0.1f, 1.0f, 12.0f, "%", "12.0%" },
    { "delayTime", "Delay time", 5.0f, 900.0f, 0.1f, 0.35f, 180.0f, "ms", "180.0" },
    { "feedback", "Feedback", 0.0f, 100.0f, 0.1f, 1.0f, 22.0f, "%", "22.0%" },
    { "tone", "Tone", 250.0f, 20000.0f, 1.0f, 0.3f, 14500.0f, "Hz", "14500" },
    { "spectralWave", "Spectral wave", 0.0f, 100.0f, 0.1f, 1.0f, 8.0f, "%", "8.0%" },
    { "spectralRate", "Spectral rate", 0.03f, 12.0f, 0.01f, 0.32f, 0.4f, "Hz", "0.40" },
    { "tempoSource", "Tempo", 0.0f, 11.0f, 1.0f, 1.0f, 0.0f, "", "Project" },
    { "chaos", "Instability", 0.0f, 100.0f, 0.1f, 1.0f, 5.0f, "%", "5.0%" },
    { "mix", "Total Effect", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "100.0%" },
    { "output", "Output", -18.0f, 6.0f, 0.01f, 1.0f, 0.0f, "", "0.00" },
};

juce::RangedAudioParameter& parameter (QuillwarpAudioProcessor& p, const char* id)
{
    auto* param = p.getApvts().getParameter (id);
    // Throws rather than returning null, so a missing ID fails the test as an exception instead of
    // crashing it.
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

float plainAfterWriting (juce::RangedAudioParameter& param, float plain)
{
    const auto& range = param.getNormalisableRange();
    // The value is snapped and clamped in plain units before normalising: drive 12.34 becomes 12.3
    // on its 0.1 grid, and 250 becomes 100.
    param.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plain)));
    // Read back through getValue, so any further quantising by the parameter itself shows in the
    // result.
    return param.convertFrom0to1 (param.getValue());
}
} // namespace

TEST (ParameterLayout, EveryParameterMatchesTheTable)
{
    QuillwarpAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Asserted first, because the loop below indexes a fixed 22 rows and parameters.
    ASSERT_EQ (params.size(), 22);

    for (int index = 0; index < 22; ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.id);

        // getParameters holds base-class pointers; a null here means the parameter has no
        // normalisable range.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterIndex(), index);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getLabel(), row.label);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());

        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is checked three ways: the normalised default converted to plain, the tree's
        // raw atomic value, and the displayed text.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor.getApvts().getRawParameterValue (row.id)->load(), row.defaultValue);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
    }
}

TEST (ParameterLayout, NormalisedDefaultsOfANewProcessor)
{
    QuillwarpAudioProcessor processor;
    const std::pair<const char*, float> expected[] {
        // clang-format off
        { "input", 0.5f }, { "output", 0.75f }, { "reduce", 0.0f }, { "division", 0.4f }, { "tempoSource", 0.0f }, { "mix", 1.0f },
        // clang-format on
    };

    for (const auto& [id, normalised] : expected)
        EXPECT_FLOAT_EQ (parameter (processor, id).getValue(), normalised) << id;
}

TEST (ParameterLayout, WrittenValuesAreSnappedAndClamped)
{
    QuillwarpAudioProcessor processor;
    const struct
    {
        const char* id;
        float written;
        float held;
    } cases[] {
        { "drive", 12.34f, 12.3f },
        { "input", 20.0f, 18.0f },
        { "tone", 1000.4f, 1000.0f },
        { "drive", 250.0f, 100.0f },
        { "reduce", 7.4f, 7.0f },
        { "output", -30.0f, -18.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (plainAfterWriting (parameter (processor, c.id), c.written), c.held, 1.0e-4f) << c.id;
}

TEST (ParameterLayout, NormalisationAndTexts)
{
    QuillwarpAudioProcessor processor;

    auto& division = parameter (processor, "division");
    // 0.4 is plain 2 on the 0..5 division range.
    EXPECT_EQ (division.getText (0.4f, 100), "1/16");
    auto& tempo = parameter (processor, "tempoSource");
    // Normalised 1 is tempo entry 11, the top of its range.
    EXPECT_EQ (tempo.getText (1.0f, 100), "180 BPM");
    EXPECT_EQ (tempo.getText (0.0f, 100), "Project");

    auto& reduce = parameter (processor, "reduce");
    EXPECT_FLOAT_EQ (reduce.convertFrom0to1 (1.0f), 32.0f);
    EXPECT_FLOAT_EQ (reduce.convertFrom0to1 (0.0f), 1.0f);
    EXPECT_EQ (reduce.getText (reduce.convertTo0to1 (7.0f), 100), "7");

    EXPECT_EQ (parameter (processor, "tone").getText (1.0f, 100), "20000");

    // Percent texts keep one decimal and are never shortened, even when a host asks for 2 characters.
    auto& drive = parameter (processor, "drive");
    EXPECT_EQ (drive.getText (0.0f, 2), "0.0%");
    EXPECT_EQ (drive.getText (1.0f, 2), "100.0%");
    EXPECT_FLOAT_EQ (drive.getValueForText ("8.0%"), drive.convertTo0to1 (8.0f));

    // The skewed frequency ranges give the low end more travel: the middle of "ringFreq" is near 355 Hz.
    EXPECT_NEAR (parameter (processor, "ringFreq").convertFrom0to1 (0.5f), 20.0f + 3980.0f * std::pow (0.5f, 1.0f / 0.28f), 0.01f);
    EXPECT_NEAR (parameter (processor, "ringFreq").convertFrom0to1 (0.5f), 355.0f, 1.0f);
}

TEST (ParameterLayout, NotANumberNeverBecomesAValue)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    QuillwarpAudioProcessor processor;
    // Prepared, so that the blocks processed below run through a ready engine.
    processor.prepareToPlay (48000.0, 256);

    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        auto& param = parameter (processor, row.id);

        // Text reading as not-a-number reads as text that does not start with a number.
        for (const auto* text : { "nan", "-nan", "NaN", " nan%" })
            EXPECT_EQ (param.getValueForText (text), param.getValueForText ("abc")) << text;

        // A host's NaN, by each route a host takes, gives the parameter its default.
        plainAfterWriting (param, row.start + (row.end - row.start) * 0.3f);
        param.setValueNotifyingHost (nan);
        // Read from the tree's raw atomic value, which the audio side reads.
        const auto afterNotifying = processor.getApvts().getRawParameterValue (row.id)->load();
        param.setValue (nan);
        // setValue is the route that bypasses host notification; the value is read back in plain
        // units.
        const auto afterSetting = param.convertFrom0to1 (param.getValue());
        plainAfterWriting (param, row.start + (row.end - row.start) * 0.3f);
        param.setValueNotifyingHost (param.convertTo0to1 (nan)); // an LV2 host sends plain values
        const auto afterPlain = processor.getApvts().getRawParameterValue (row.id)->load();

        // All three routes must leave the plain default.
        for (const auto value : { afterNotifying, afterSetting, afterPlain })
            EXPECT_FLOAT_EQ (value, row.defaultValue);
    }

    // Neither the engine nor a save sees a NaN.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.03f * static_cast<float> (block * 256 + i) + static_cast<float> (c)));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << block << " " << c << " " << i;
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Matched ignoring case, so that "NaN", "nan" and "-nan" are all caught in the saved text.
    EXPECT_FALSE (saved.toString().containsIgnoreCase ("nan"));
}
