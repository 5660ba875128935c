/*
 * Runs the production EffectEngine and EngineReference side by side over generated signals and
 * requires every output sample to match bit for bit. Each parameterised Case fixes the sample
 * rate, the engine and buffer channel counts, an announced block size, cycling block sizes,
 * parameter records and tempi. It can also add periodic resets, channel-less blocks or a
 * re-prepare half-way through. The loop feeds the same input to both: the engine through a
 * juce::AudioBuffer, and the reference through raw pointers into a copy. It then compares the
 * outputs and advances. Records come from PlainValues defaults, from fixed program rows, or from
 * values pushed past their usual ranges.
 */
#include "processor/engine/EffectEngine.h"
#include "tests/reference/EngineReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
// Parameter values in their plain units, in parameter order, turned into the engine's record the
// way the processor's snapshot does it (percent times 0.01f, whole numbers rounded).
struct PlainValues
{
    // Percent fields are 0..100, and input and output are levels in dB that pass through
    // unchanged.
    float input = 0.0f, drive = 8.0f, crush = 4.0f, reduce = 1.0f, ring = 0.0f, ringFreq = 220.0f;
    float resonance = 8.0f, resFreq = 440.0f, resDecay = 35.0f, glitch = 0.0f, division = 2.0f;
    float reverse = 0.0f, delay = 12.0f, delayTime = 180.0f, feedback = 22.0f, tone = 14500.0f;
    float spectralWave = 8.0f, spectralRate = 0.4f, chaos = 5.0f, mix = 100.0f, output = 0.0f;

    // Scales percent fields by 0.01 and rounds reduce and division to whole numbers. Frequencies,
    // delayTime, tone, spectralRate and the two levels are copied as they are.
    EngineParameters toEngine() const
    {
        constexpr auto percent = 0.01f;
        EngineParameters p;
        p.input = input;
        p.drive = drive * percent;
        p.crush = crush * percent;
        p.reduce = juce::roundToInt (reduce);
        p.ring = ring * percent;
        p.ringFreq = ringFreq;
        p.resonance = resonance * percent;
        p.resFreq = resFreq;
        p.resDecay = resDecay * percent;
        p.glitch = glitch * percent;
        p.division = juce::roundToInt (division);
        p.reverse = reverse * percent;
        p.delay = delay * percent;
        p.delayTime = delayTime;
        p.feedback = feedback * percent;
        p.tone = tone;
        p.spectralWave = spectralWave * percent;
        p.spectralRate = spectralRate;
        p.chaos = chaos * percent;
        p.mix = mix * percent;
        p.output = output;
        return p;
    }
};

EngineParameters defaults() { return PlainValues {}.toEngine(); }

// Every percent field is at 100, both frequencies are at 4000, and delayTime, division and reduce
// are set high, so every stage is driven hard.
EngineParameters heavy()
{
    PlainValues v;
    v.drive = v.crush = v.ring = v.resonance = v.resDecay = v.glitch = 100.0f;
    v.reverse = v.delay = v.feedback = v.spectralWave = v.chaos = v.mix = 100.0f;
    v.ringFreq = v.resFreq = 4000.0f;
    v.delayTime = 900.0f;
    v.division = 5.0f;
    v.reduce = 8.0f;
    return v.toEngine();
}

// Four of the factory programs, written out from their table (they start at "drive").
EngineParameters program (int index)
{
    struct Row
    {
        float drive, crush, reduce, ring, ringFreq, resonance, resFreq, resDecay, glitch, division, reverse;
        float delay, delayTime, feedback, tone, spectralWave, spectralRate, chaos, mix, output;
    };

    static const Row rows[] = {
        /* 2 Broken maths */ { 21, 37, 7, 21, 547, 25, 1180, 52, 72, 4, 63, 21, 91, 57, 6700, 68, 5.2f, 58, 100, -5 },
        /* 3 Prepared piano ghost */ { 13, 7, 1, 8, 91, 68, 329.6f, 91, 9, 2, 36, 34, 412, 61, 11200, 38, 0.22f, 12, 76, -6 },
        /* 4 Microdrum shredder */ { 47, 41, 5, 9, 81, 19, 2100, 31, 84, 5, 51, 8, 24, 28, 5200, 61, 7.4f, 36, 100, -7 },
        /* 7 Total nervous system */ { 58, 52, 13, 53, 903, 63, 1288, 87, 93, 5, 77, 46, 119, 83, 4300, 83, 4.4f, 92, 100, -10 },
    };

    // Program numbers 2, 3 and 4 map to the first three rows; any other number, 7 included, gives
    // the last row.
    const auto row = index == 2 ? 0 : index == 3 ? 1
                                  : index == 4   ? 2
                                                 : 3;
    const auto& r = rows[row];
    PlainValues v;
    v.drive = r.drive;
    v.crush = r.crush;
    v.reduce = r.reduce;
    v.ring = r.ring;
    v.ringFreq = r.ringFreq;
    v.resonance = r.resonance;
    v.resFreq = r.resFreq;
    v.resDecay = r.resDecay;
    v.glitch = r.glitch;
    v.division = r.division;
    v.reverse = r.reverse;
    v.delay = r.delay;
    v.delayTime = r.delayTime;
    v.feedback = r.feedback;
    v.tone = r.tone;
    v.spectralWave = r.spectralWave;
    v.spectralRate = r.spectralRate;
    v.chaos = r.chaos;
    v.mix = r.mix;
    v.output = r.output;
    return v.toEngine();
}

// A record the processor never sends: the engine must clamp what it says it clamps and take a
// level of -100 dB or less as silence.
EngineParameters outOfRange()
{
    auto p = heavy();
    p.input = -100.0f;
    p.output = -140.0f;
    // Each of these fields is pushed well outside anything PlainValues produces, in both
    // directions.
    p.reduce = 40;
    p.division = 9;
    p.feedback = 1.5f;
    p.resDecay = 1.2f;
    p.tone = 30.0f;
    p.spectralRate = 40.0f;
    p.ringFreq = 12000.0f;
    p.resFreq = 10.0f;
    p.delayTime = 4000.0f;
    return p;
}

EngineParameters withInput (EngineParameters p, float inputDb, float outputDb)
{
    p.input = inputDb;
    p.output = outputDb;
    return p;
}

EngineParameters withDivision (EngineParameters p, int division)
{
    p.division = division;
    return p;
}

enum class Signal
{
    noise,
    sine,
    noiseWithNonFinite
};

struct Case
{
    std::string name;
    double sampleRate;
    // engineChannels is what prepare is told, and bufferChannels is what each block carries; the
    // two may differ either way.
    int engineChannels;
    int bufferChannels;
    // Passed only to the engine's prepare, since the reference's prepare takes no block size.
    int announcedBlockSize;
    std::vector<int> blockSizes; // cycled
    double seconds;
    std::vector<EngineParameters> records; // the block's record cycles through these...
    int blocksPerRecord;                   // ...changing after this many blocks
    std::vector<double> tempi;             // cycled per block
    Signal signal = Signal::noise;
    int resetEvery = 0;             // blocks between calls of reset (0: never)
    int emptyChannelBlockEvery = 0; // blocks between channel-less blocks (0: never)
    double reprepareRate = 0.0;     // prepare again at this rate half-way through (0: never)
};

// Lets gtest print a case by its name in test names and failure messages.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class SignalSource
{
public:
    SignalSource (Signal kindToUse, double rate) : kind (kindToUse), sampleRate (rate) {}

    float next (int channel)
    {
        // count advances once per call across all channels, so a stereo frame uses two counts.
        ++count;

        if (kind == Signal::sine)
        {
            // count / 2 turns the per-call count into a frame index for two channels. Channel 0
            // runs at 311 Hz and the other channel at 187 Hz of the given rate.
            const auto phase = (double) (count / 2) * (channel == 0 ? 311.0 : 187.0) / sampleRate;
            return 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * phase);
        }

        // Every 997th call yields NaN, +inf and -inf in turn instead of noise.
        if (kind == Signal::noiseWithNonFinite && count % 997 == 0)
        {
            constexpr float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity() };
            return specials[(count / 997) % 3];
        }

        // Bursts of loud noise between quieter stretches, so the saturating stages are reached.
        const auto loud = (count / 20000) % 3 == 1;
        // Runs of 20000 calls cycle quiet, loud, quiet, with an amplitude of 0.4 or 1.6 around
        // zero.
        return (uniform (rng) * 2.0f - 1.0f) * (loud ? 1.6f : 0.4f);
    }

private:
    Signal kind;
    double sampleRate;
    long count = 0;
    // The fixed seed makes every run see the same input.
    std::mt19937 rng { 1234567u };
    std::uniform_real_distribution<float> uniform { 0.0f, 1.0f };
};

// Compares raw bits, so an identical NaN counts as equal and 0.0 differs from -0.0, unlike ==.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

class EngineMatchesReference : public ::testing::TestWithParam<Case>
{
};

// The reference and the engine use the same single-precision library functions in the same
// order, so every output sample must agree in every bit: no tolerance.
TEST_P (EngineMatchesReference, everyOutputSampleIsBitIdentical)
{
    const auto& tc = GetParam();

    EffectEngine engine;
    EngineReference reference;
    // The engine is told the announced block size; the reference is not.
    engine.prepare (tc.sampleRate, tc.announcedBlockSize, tc.engineChannels);
    reference.prepare (tc.sampleRate, tc.engineChannels);

    SignalSource source (tc.signal, tc.sampleRate);
    const auto totalSamples = (long) (tc.seconds * tc.sampleRate);
    long done = 0;
    auto reprepared = false;
    std::vector<std::vector<float>> expected;
    std::vector<float*> expectedPointers;

    // Runs until the sample count reaches seconds x rate. A zero-size block adds nothing, so each
    // blockSizes list needs a nonzero entry for the loop to end.
    for (int block = 0; done < totalSamples; ++block)
    {
        // Resets both before each block whose index is a multiple of resetEvery, but never before
        // the first block.
        if (tc.resetEvery > 0 && block > 0 && block % tc.resetEvery == 0)
        {
            engine.reset();
            reference.reset();
        }

        // Happens once, at the first block that starts at or after the half-way sample count.
        if (tc.reprepareRate > 0.0 && ! reprepared && done >= totalSamples / 2)
        {
            engine.prepare (tc.reprepareRate, tc.announcedBlockSize, tc.engineChannels);
            reference.prepare (tc.reprepareRate, tc.engineChannels);
            reprepared = true;
        }

        const auto numSamples = tc.blockSizes[(size_t) block % tc.blockSizes.size()];
        // With emptyChannelBlockEvery set to n, blocks n-1, 2n-1 and so on carry no channels but
        // keep their sample count, so time still advances.
        const auto numChannels = tc.emptyChannelBlockEvery > 0 && block % tc.emptyChannelBlockEvery == tc.emptyChannelBlockEvery - 1
                                     ? 0
                                     : tc.bufferChannels;
        // The record changes every blocksPerRecord blocks, cycling through the list; the tempo
        // changes every block.
        const auto& params = tc.records[(size_t) (block / tc.blocksPerRecord) % tc.records.size()];
        const auto bpm = tc.tempi[(size_t) block % tc.tempi.size()];

        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        expected.assign ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        expectedPointers.clear();

        // Samples are drawn frame by frame across channels and written into the buffer and the
        // reference copy at once, so both see the same input.
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample (c, i, expected[(size_t) c][(size_t) i] = source.next (c));

        for (auto& channel : expected)
            expectedPointers.push_back (channel.data());

        engine.process (buffer, params, bpm);
        // The reference processes expected in place, so it then holds the wanted output.
        reference.process (expectedPointers.data(), numChannels, numSamples, params, bpm);

        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto actual = buffer.getSample (c, i);
                const auto wanted = expected[(size_t) c][(size_t) i];
                ASSERT_TRUE (sameBits (actual, wanted))
                    << "block " << block << " (" << numSamples << " samples, " << done << " before it), channel " << c
                    << ", sample " << i << ": engine " << actual << ", reference " << wanted;
            }
        }

        done += numSamples;
    }

    // When any record has glitch at 0.5 or more, the run must actually have started a fracture, so
    // the comparison is known to have covered that path.
    const auto glitchy = std::any_of (tc.records.begin(), tc.records.end(), [] (const auto& p)
                                      { return p.glitch >= 0.5f; });

    if (glitchy)
    {
        EXPECT_GT (reference.getFracturesStarted(), 0) << "the run never reached a fracture";
    }
}

// Mixes zero-length and single-sample blocks in between full ones; 333 is neither a power of two
// nor the announced size.
const std::vector<int> mixedBlocks { 512, 64, 1, 0, 512, 1, 1, 64, 0, 333 };

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    Cases,
    EngineMatchesReference,
    ::testing::Values (
        Case { "defaults44100", 44100.0, 2, 2, 512, { 512 }, 3.0, { defaults() }, 1, { 120.0 } },
        Case { "defaults48000MixedBlocks", 48000.0, 2, 2, 512, mixedBlocks, 3.0, { defaults() }, 1, { 120.0 } },
        Case { "heavy48000At97_5", 48000.0, 2, 2, 512, mixedBlocks, 4.0, { heavy() }, 1, { 97.5 } },
        Case { "heavyAndDefaultsAlternatingOutOfRangeTempi", 44100.0, 2, 2, 512, { 64, 1, 512, 0, 200 }, 4.0,
               { heavy(), defaults() }, 5, { 120.0, 20.0, 400.0, 97.5, 30.0, 300.0 } },
        Case { "brokenMathsSine", 44100.0, 2, 2, 512, mixedBlocks, 3.0, { program (2) }, 1, { 97.5 }, Signal::sine },
        Case { "microdrumShredderMono", 48000.0, 1, 1, 256, { 256, 17, 1, 0 }, 3.0, { program (4) }, 1, { 120.0 } },
        Case { "nervousSystemAndPianoGhostSwitching", 44100.0, 2, 2, 512, mixedBlocks, 4.0,
               { program (7), program (3), program (2) }, 3, { 97.5, 140.0 } },
        Case { "monoBufferOnStereoEngine", 44100.0, 2, 1, 512, mixedBlocks, 2.0, { program (3), heavy() }, 40, { 120.0 } },
        Case { "stereoBufferOnMonoEngine", 48000.0, 1, 2, 512, mixedBlocks, 2.0, { heavy() }, 1, { 128.0 } },
        Case { "thirdChannelLeftAlone", 44100.0, 2, 3, 512, mixedBlocks, 2.0, { program (7) }, 1, { 120.0 } },
        Case { "blocksLongerThanAnnounced", 44100.0, 2, 2, 64, { 512, 2048, 1, 0, 64, 65, 4096 }, 4.0,
               { heavy(), program (4) }, 2, { 120.0, 97.5 } },
        Case { "zeroBlockSizeAnnounced", 44100.0, 2, 2, 0, { 512, 1, 0, 64 }, 1.0, { heavy() }, 1, { 120.0 } },
        Case { "nonFiniteInputCountsAsSilence", 48000.0, 2, 2, 512, mixedBlocks, 2.0, { heavy(), defaults() }, 25, { 120.0 },
               Signal::noiseWithNonFinite },
        Case { "outOfRangeRecordAndLevelRamps", 44100.0, 2, 2, 512, mixedBlocks, 2.0,
               { outOfRange(), withInput (heavy(), 12.0f, -18.0f), withInput (defaults(), -18.0f, 6.0f) }, 7, { 120.0 } },
        Case { "longFracturesAreCapped", 44100.0, 2, 2, 512, { 512 }, 7.0, { withDivision (heavy(), 0) }, 1, { 30.0 } },
        Case { "rateBelow8000CountsAs8000", 4000.0, 2, 2, 512, mixedBlocks, 3.0, { heavy() }, 1, { 300.0 } },
        Case { "channelLessBlocksStillAdvance", 96000.0, 2, 2, 512, { 512, 64, 1, 100 }, 2.0, { program (7) }, 1, { 120.0 },
               Signal::noise, 0, 3 },
        Case { "resetKeepsTheSmoothing", 44100.0, 2, 2, 512, mixedBlocks, 3.0, { heavy(), program (2) }, 13, { 120.0 },
               Signal::noise, 150 },
        Case { "preparedAgainAtAnotherRate", 44100.0, 2, 2, 512, mixedBlocks, 3.0, { program (4), defaults() }, 30,
               { 97.5 }, Signal::sine, 0, 0, 48000.0 }),
    [] (const ::testing::TestParamInfo<Case>& caseInfo) { return caseInfo.param.name; });
// clang-format on

} // namespace
