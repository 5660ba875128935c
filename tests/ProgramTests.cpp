/*
 * Checks the eight factory programs and the MUTATE action against tables written out here.
 * Programs are applied through setCurrentProgram, and a HostRecorder captures the host
 * notifications in order. Mutation is replayed with a 48-bit linear congruential generator and the
 * toUnit and fromUnit conversions, which mirror a skewed, stepped range, so each mutated value can
 * be predicted. The generator's state lives in each processor and starts from one seed, so equal
 * sequences of presses give equal results.
 */
#include "processor/FactoryPresets.h"
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
// An unknown ID is reported as a failure together with the ID.
juce::RangedAudioParameter& parameter (QuillwarpAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.getApvts().getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// The tree's atomic holds the value in the parameter's own units, not 0 to 1.
float plainValue (QuillwarpAudioProcessor& processor, const juce::String& id)
{
    return processor.getApvts().getRawParameterValue (id)->load();
}

// Converts each ranged parameter back to plain units in the processor's parameter order, so two
// vectors compare element by element across all parameters.
std::vector<float> allPlainValues (QuillwarpAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));

    return values;
}

// Records every gesture and value change that reaches the host, in order.
struct HostRecorder : juce::AudioProcessorListener
{
    // Events read "set N", "begin N" and "end N", with N the parameter index, so an expected list
    // can be built from getParameterIndex.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("set " + std::to_string (index)); }
    // Changes to the processor as a whole are ignored, so only parameter traffic is recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + std::to_string (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + std::to_string (index)); }

    std::vector<std::string> events;
};

// The ranges of the parameters that MUTATE varies, as the parameter table gives them.
struct RangeSpec
{
    // amount is the largest move either side of the stored value, in normalised units.
    float start, end, interval, skew, amount;
};

// Nineteen entries: input, mix and tempoSource are absent. The amount is 0.16 for the 0 to 100
// controls, 0.10 for stepped ones, 0.13 for skewed frequencies and times and 0.05 for output.
const std::map<std::string, RangeSpec> mutatedRanges {
    { "drive", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "crush", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "reduce", { 1.0f, 32.0f, 1.0f, 1.0f, 0.10f } },
    { "ring", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "ringFreq", { 20.0f, 4000.0f, 0.01f, 0.28f, 0.13f } },
    { "resonance", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "resFreq", { 30.0f, 4000.0f, 0.01f, 0.28f, 0.13f } },
    { "resDecay", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "glitch", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "division", { 0.0f, 5.0f, 1.0f, 1.0f, 0.10f } },
    { "reverse", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "delay", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "delayTime", { 5.0f, 900.0f, 0.1f, 0.35f, 0.13f } },
    { "feedback", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "tone", { 250.0f, 20000.0f, 1.0f, 0.3f, 0.13f } },
    { "spectralWave", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "spectralRate", { 0.03f, 12.0f, 0.01f, 0.32f, 0.13f } },
    { "chaos", { 0.0f, 100.0f, 0.1f, 1.0f, 0.16f } },
    { "output", { -18.0f, 6.0f, 0.01f, 1.0f, 0.05f } },
};

float toUnit (const RangeSpec& r, float plain)
{
    // Raises the linear proportion to the skew; ringFreq at 1367 Hz gives 1347/3980 ≈ 0.338, and
    // 0.338^0.28 ≈ 0.738.
    return std::pow ((plain - r.start) / (r.end - r.start), r.skew);
}

float fromUnit (const RangeSpec& r, float unit)
{
    // Inverts toUnit, then snaps to the nearest interval above start and clamps into range. On
    // ringFreq, unit 0.5 gives 20 + 3980 × 0.5^(1/0.28) ≈ 354.8 Hz.
    const auto plain = r.start + (r.end - r.start) * std::pow (unit, 1.0f / r.skew);
    return juce::jlimit (r.start, r.end, r.start + r.interval * std::round ((plain - r.start) / r.interval));
}

// The stored values of program 1, written out from the program table.
const std::vector<std::pair<std::string, float>> aluminiumInsect {
    { "drive", 32.0f },
    { "crush", 18.0f },
    { "reduce", 3.0f },
    { "ring", 48.0f },
    { "ringFreq", 1367.0f },
    { "resonance", 58.0f },
    { "resFreq", 731.0f },
    { "resDecay", 78.0f },
    { "glitch", 18.0f },
    { "division", 4.0f },
    { "reverse", 22.0f },
    { "delay", 16.0f },
    { "delayTime", 37.0f },
    { "feedback", 43.0f },
    { "tone", 9400.0f },
    { "spectralWave", 45.0f },
    { "spectralRate", 2.8f },
    { "chaos", 21.0f },
    { "mix", 82.0f },
    { "output", -4.0f },
};
} // namespace

TEST (FactoryPrograms, TableNamesAndCounts)
{
    const char* const names[] { "Init / subtle motion", "Aluminium insect", "Broken maths", "Prepared piano ghost", "Microdrum shredder", "Underwater modem", "Glass corridor", "Total nervous system" };

    QuillwarpAudioProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 8);
    ASSERT_EQ (factoryPresets.size(), 8u);

    for (int i = 0; i < 8; ++i)
    {
        const auto& preset = factoryPresets[static_cast<size_t> (i)];
        EXPECT_EQ (processor.getProgramName (i), names[i]);
        // Program 0 stores one value more than the others.
        EXPECT_EQ (preset.values.size(), i == 0 ? 21u : 20u) << i;

        for (const auto& [id, value] : preset.values)
        {
            EXPECT_NE (processor.getApvts().getParameter (id), nullptr) << id;
            // No program stores the tempo choice, so applying one never changes it.
            EXPECT_STRNE (id, "tempoSource");
        }

        processor.changeProgramName (i, "renamed");
        EXPECT_EQ (processor.getProgramName (i), names[i]);
    }

    // Indices past the end, negative ones and the int minimum all give an empty name rather than
    // failing.
    for (const auto index : { 8, -1, 1000, std::numeric_limits<int>::min() })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
}

TEST (FactoryPrograms, ProgramZeroRestoresEveryDefaultButTheTempoChoice)
{
    QuillwarpAudioProcessor processor;

    // Moves every parameter, tempoSource included, to 0.93 of its range, so any value left
    // unrestored differs from its default.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.93f);

    const auto tempoChoice = plainValue (processor, "tempoSource");
    processor.setCurrentProgram (0);

    for (auto* p : processor.getParameters())
    {
        // The reference cast throws if a parameter is not ranged, which fails the test.
        const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*p).paramID;

        // tempoSource must keep the value set above rather than return to its default.
        if (id == "tempoSource")
            EXPECT_EQ (plainValue (processor, id), tempoChoice);
        else
            EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << id;
    }

    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST (FactoryPrograms, ProgramFourWritesEachValueInItsOwnGestureInListOrder)
{
    const std::vector<std::pair<std::string, float>> microdrumShredder {
        { "drive", 47.0f },
        { "crush", 41.0f },
        { "reduce", 5.0f },
        { "ring", 9.0f },
        { "ringFreq", 81.0f },
        { "resonance", 19.0f },
        { "resFreq", 2100.0f },
        { "resDecay", 31.0f },
        { "glitch", 84.0f },
        { "division", 5.0f },
        { "reverse", 51.0f },
        { "delay", 8.0f },
        { "delayTime", 24.0f },
        { "feedback", 28.0f },
        { "tone", 5200.0f },
        { "spectralWave", 61.0f },
        { "spectralRate", 7.4f },
        { "chaos", 36.0f },
        { "mix", 100.0f },
        { "output", -7.0f },
    };

    QuillwarpAudioProcessor processor;
    // Program 4 does not store input, so this value must survive the change.
    setPlain (processor, "input", 5.5f);

    HostRecorder recorder;
    // The listener is attached only around setCurrentProgram, so the notification from setPlain is
    // not recorded.
    processor.addListener (&recorder);
    processor.setCurrentProgram (4);
    processor.removeListener (&recorder);

    std::vector<std::string> expected;

    for (const auto& [id, value] : microdrumShredder)
    {
        const auto index = std::to_string (parameter (processor, id).getParameterIndex());
        // Each value must arrive as its own begin, set, end triple, in table order; a shared
        // gesture or another order does not match.
        expected.insert (expected.end(), { "begin " + index, "set " + index, "end " + index });
        EXPECT_NEAR (plainValue (processor, id), value, 1.0e-4f) << id;
    }

    EXPECT_EQ (recorder.events, expected);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_FLOAT_EQ (plainValue (processor, "input"), 5.5f);
}

TEST (FactoryPrograms, IndicesOutsideTheTableChangeNothing)
{
    QuillwarpAudioProcessor processor;
    processor.setCurrentProgram (2);
    // Moving drive after program 2 makes any re-application of a program visible in the values
    // compared below.
    setPlain (processor, "drive", 77.0f);
    const auto before = allPlainValues (processor);

    // Out-of-range indices, both int extremes included, must not notify the host, change the
    // current program or move any value.
    for (const auto index : { 8, -1, 9, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
    {
        HostRecorder recorder;
        processor.addListener (&recorder);
        processor.setCurrentProgram (index);
        processor.removeListener (&recorder);

        EXPECT_TRUE (recorder.events.empty()) << index;
        EXPECT_EQ (processor.getCurrentProgram(), 2) << index;
        EXPECT_EQ (allPlainValues (processor), before) << index;
    }
}

TEST (Mutate, LeavesInputMixTempoAndProgramAloneAndStaysAroundTheStoredValues)
{
    QuillwarpAudioProcessor processor;

    for (int program = 0; program < 8; ++program)
    {
        processor.setCurrentProgram (program);
        // Values that no program stores, so a mutation that touched these parameters would show.
        setPlain (processor, "input", -3.0f);
        setPlain (processor, "mix", 42.0f);
        setPlain (processor, "tempoSource", 5.0f);
        setPlain (processor, "drive", 99.0f); // a present value far from the stored one must not matter

        processor.mutateCurrentPreset();

        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_FLOAT_EQ (plainValue (processor, "input"), -3.0f) << program;
        EXPECT_FLOAT_EQ (plainValue (processor, "mix"), 42.0f) << program;
        EXPECT_FLOAT_EQ (plainValue (processor, "tempoSource"), 5.0f) << program;

        // IDs absent from mutatedRanges, such as mix, are skipped.
        for (const auto& [id, stored] : factoryPresets[static_cast<size_t> (program)].values)
        {
            const auto it = mutatedRanges.find (id);

            if (it == mutatedRanges.end())
                continue;

            // Snapping to the interval may carry the value slightly past the amount.
            const auto& range = it->second;
            // One interval's width at the bottom of the range, the widest step in normalised units
            // when skew is below one: 0.001 for drive, (0.01/3980)^0.28 ≈ 0.027 for ringFreq.
            const auto slack = toUnit (range, range.start + range.interval) - toUnit (range, range.start);
            // The distance is taken from the stored value, so the 99 set for drive does not count.
            EXPECT_LE (std::abs (toUnit (range, plainValue (processor, id)) - toUnit (range, stored)), range.amount + slack)
                << program << " " << id;
        }
    }
}

TEST (Mutate, ProgramSevenOutputStaysWithinAFewDecibels)
{
    QuillwarpAudioProcessor processor;
    processor.setCurrentProgram (7);
    auto lowest = 0.0f;
    auto highest = -18.0f;

    for (int press = 0; press < 200; ++press)
    {
        processor.mutateCurrentPreset();
        // Program 7 stores an output of -10 dB, so the band is -10 ± 1.2 dB.
        const auto output = plainValue (processor, "output");
        // ±0.05 of the 24 dB range, with room for the float rounding of the 0.01 dB steps.
        EXPECT_GE (output, -11.2f - 1.0e-4f);
        EXPECT_LE (output, -8.8f + 1.0e-4f);
        lowest = std::min (lowest, output);
        highest = std::max (highest, output);
    }

    // The presses spread over most of the band rather than sticking to one value.
    EXPECT_LT (lowest, -10.8f);
    // -10.8 and -9.2 each lie 0.8 dB inside their edge of the band.
    EXPECT_GT (highest, -9.2f);
}

TEST (Mutate, FirstTwoPressesOnProgramOneFollowTheGeneratorAroundTheStoredValues)
{
    QuillwarpAudioProcessor processor;
    processor.setCurrentProgram (1);

    // The seed a fresh processor starts from.
    std::uint64_t state = 0x72617374;
    std::vector<float> previous;

    for (int press = 0; press < 2; ++press)
    {
        processor.mutateCurrentPreset();
        std::vector<float> values;

        for (const auto& [id, stored] : aluminiumInsect)
        {
            // mix is not mutated and draws no number, so skipping it without a step keeps the
            // replay in step with the processor.
            if (id == "mix")
            {
                EXPECT_FLOAT_EQ (plainValue (processor, id), stored);
                continue;
            }

            // The product wraps at 2^64, and taking it modulo 2^48 keeps the low 48 bits, which
            // the wrap leaves intact.
            state = (state * 25214903917ull + 11ull) % (1ull << 48);
            // The top 32 of the 48 bits, scaled to [0, 1) and capped so that converting to float
            // cannot round up to 1.
            const auto u = std::min (std::ldexp (static_cast<float> (state >> 16), -32), 1.0f - std::ldexp (1.0f, -23));
            const auto& range = mutatedRanges.at (id);
            // For drive at 32 with u = 0.75: 0.32 + 0.5 × 0.16 = 0.40, which fromUnit turns into
            // 40.0.
            const auto unit = juce::jlimit (0.0f, 1.0f, (2.0f * u - 1.0f) * range.amount + toUnit (range, stored));
            const auto expected = fromUnit (range, unit);

            values.push_back (plainValue (processor, id));
            // A hundredth of the interval allows for float rounding but still catches a value one
            // step away.
            EXPECT_NEAR (values.back(), expected, range.interval * 0.01f) << "press " << press << " " << id;
        }

        // After each press the processor's state equals the replay's state after nineteen steps,
        // one per mutated parameter.
        EXPECT_EQ (QuillwarpProcessorTestAccess::mutationState (processor), state);
        // On the second press this needs new values: mutation starts again from the stored values
        // with fresh numbers.
        EXPECT_NE (values, previous);
        previous = values;
    }
}

TEST (Mutate, NewProcessorsGivenTheSamePressesAgree)
{
    QuillwarpAudioProcessor first, second;

    // The same program changes and presses, in the same order, must leave both processors with
    // identical values.
    for (auto* processor : { &first, &second })
    {
        processor->setCurrentProgram (5);
        processor->mutateCurrentPreset();
        processor->setCurrentProgram (2);
        processor->mutateCurrentPreset();
        processor->mutateCurrentPreset();
    }

    EXPECT_EQ (allPlainValues (first), allPlainValues (second));
}
