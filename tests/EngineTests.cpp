/*
 * Tests for the effect engine. They reach its private helpers and state through a static access
 * struct, and drive it with parameter presets, seeded noise and a runner that feeds audio in
 * fixed-length blocks. The engine's twister is expected to start from the same seed as the tests'
 * reference generator after prepare or reset, so tests can predict every random draw and compare
 * generator states. Every test prepares an engine before processing. Many first run it over
 * silence so the 25 ms ramps have ended before output is checked. The last test checks that the
 * processor's processBlock matches a direct call to the engine.
 */
#include "processor/engine/EffectEngine.h"
#include "processor/QuillwarpAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

// Reaches the engine's private operations and state where a test must see them directly.
struct EffectEngineTestAccess
{
    // Static computations are forwarded without an engine, so derived values can be checked for
    // any rate and tempo.
    static auto blockValues (const EngineParameters& p, double bpm, double rate) { return EffectEngine::computeBlockValues (p, bpm, rate); }
    static int decisionInterval (double rate, double tempo, int division) { return EffectEngine::decisionInterval (rate, tempo, division); }
    static float readInterpolated (const std::vector<float>& line, float position) { return EffectEngine::readInterpolated (line, position); }
    static int wrapIndex (int index, int size) { return EffectEngine::wrapIndex (index, size); }

    // Each call takes one draw from the engine's generator and so changes the sequence every later
    // stage sees.
    static float randomUnit (EffectEngine& e) { return e.randomUnit(); }
    static float randomBipolar (EffectEngine& e) { return e.randomBipolar(); }
    // Returned by reference so a test can compare the whole generator state with a reference
    // twister, or skip ahead with discard.
    static std::mt19937& rng (EffectEngine& e) { return e.rng; }
    // Starts a fracture at once, without waiting for the trigger counter, so a test can check what
    // one start draws and sets.
    static void startFracture (EffectEngine& e, const EngineParameters& p, double bpm) { e.startFracture (p, bpm); }

    static double sampleRate (const EffectEngine& e) { return e.sampleRate; }
    static int numChannels (const EffectEngine& e) { return e.numChannels; }
    static const std::vector<float>& resonatorLine (const EffectEngine& e, size_t c) { return e.resonatorLines[c]; }
    static const std::vector<float>& delayLine (const EffectEngine& e, size_t c) { return e.delayLines[c]; }
    static const std::vector<float>& captureLine (const EffectEngine& e, size_t c) { return e.captureLines[c]; }
    static int captureWrite (const EffectEngine& e, size_t c) { return e.captureWrite[c]; }
    static int holdCounter (const EffectEngine& e, size_t c) { return e.holdCounter[c]; }
    static int chaosCounter (const EffectEngine& e) { return e.chaosCounter; }
    static float chaosTarget (const EffectEngine& e) { return e.chaosTarget; }
    static int fractureTriggerCounter (const EffectEngine& e) { return e.fractureTriggerCounter; }
    static int fractureRemaining (const EffectEngine& e) { return e.fractureRemaining; }
    static int fractureLength (const EffectEngine& e) { return e.fractureLength; }
    static int fractureReadStart (const EffectEngine& e, size_t c) { return e.fractureReadStart[c]; }
    static bool fractureReversed (const EffectEngine& e) { return e.fractureReversed; }

    // Steps each smoothed value takes to reach a new target (all six must agree).
    static std::vector<int> rampSteps (const EffectEngine& e)
    {
        // One entry per smoothed value, in the order of the list below.
        std::vector<int> steps;

        // Each smoother is taken by value, so counting its steps leaves the engine's own ramps
        // untouched.
        for (auto copy : { e.inputGain, e.outputGain, e.effectMix, e.delayMix, e.resonanceMix, e.ringMix })
        {
            // Moving the target by 1 forces a new ramp; the number of getNextValue calls until
            // isSmoothing turns false is the ramp length in samples, e.g. 1200 at 48 kHz.
            copy.setTargetValue (copy.getTargetValue() + 1.0f);
            auto count = 0;

            while (copy.isSmoothing())
            {
                copy.getNextValue();
                ++count;
            }

            steps.push_back (count);
        }

        return steps;
    }
};

using Access = EffectEngineTestAccess;

namespace
{
// The seed the engine's generator is expected to start from after prepare and reset; the reference
// twisters below are built from it.
constexpr std::uint32_t seed = 0x5155494C;

// Every percent parameter at 100 %, both frequencies at 4000 Hz, a 900 ms echo and 1/128 fractures.
EngineParameters heavyParameters()
{
    EngineParameters p;
    // Every amount parameter, including the decay and the reverse chance, is at its maximum.
    p.drive = p.crush = p.ring = p.resonance = p.resDecay = p.glitch = p.reverse = 1.0f;
    p.delay = p.feedback = p.spectralWave = p.chaos = p.mix = 1.0f;
    p.ringFreq = 4000.0f;
    p.resFreq = 4000.0f;
    p.delayTime = 900.0f;
    // Index 5 is the shortest of the six beat fractions, 0.03125 of a beat.
    p.division = 5;
    return p;
}

// Every stage at rest: what is left is the tone filter and the output saturation.
EngineParameters quietParameters()
{
    EngineParameters p;
    // Tone, division, reverse and resDecay keep their defaults. The all-off test expects a default
    // tone of 12000 Hz, and the fracture timing after reset expects division index 2.
    p.drive = p.crush = p.ring = p.resonance = p.glitch = p.delay = p.spectralWave = p.chaos = 0.0f;
    // Full mix, so the output is the wet path alone and the dry signal plays no part.
    p.mix = 1.0f;
    return p;
}

// Uniform noise in -0.6..0.6, filled channel by channel, so the same seed and sizes always give
// the same buffer.
juce::AudioBuffer<float> noise (int numChannels, int numSamples, unsigned int noiseSeed)
{
    std::mt19937 generator (noiseSeed);
    std::uniform_real_distribution<float> distribution (-0.6f, 0.6f);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, distribution (generator));

    return buffer;
}

// Runs the input through the engine in blocks of the given length and returns the output.
juce::AudioBuffer<float> run (EffectEngine& engine, const juce::AudioBuffer<float>& input, const EngineParameters& params, int blockLength, double bpm = 120.0)
{
    // Processing happens in place on this copy, so the input buffer stays available for
    // comparison.
    juce::AudioBuffer<float> output (input);

    for (int start = 0; start < input.getNumSamples(); start += blockLength)
    {
        // The last block may be shorter, e.g. 20000 samples in blocks of 333 leave a final block
        // of 20.
        const auto length = std::min (blockLength, input.getNumSamples() - start);
        // This buffer borrows the output's channel pointers at the given offset without copying,
        // so the engine writes straight into the output.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        engine.process (block, params, bpm);
    }

    return output;
}

// Lets the 25 ms ramps of a freshly prepared engine end on silence.
void settle (EffectEngine& engine, const EngineParameters& params, int numChannels = 2)
{
    // 4096 samples are more than the longest ramp of these tests (1200 at 48 kHz). The call still
    // advances the engine's counters, delay lines and random sequence, so a settled engine is not
    // at its reset state.
    juce::AudioBuffer<float> silence (numChannels, 4096);
    silence.clear();
    engine.process (silence, params, 120.0);
}

void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channelsToCompare)
{
    // ASSERT stops at the first mismatch, so a divergence is reported only at its earliest sample.
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    // Only the first channelsToCompare channels are checked, so buffers with different channel
    // counts can share their common channels.
    for (int c = 0; c < channelsToCompare; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}

float unitFromDraw (std::uint32_t w)
{
    // Takes the top 24 bits of a 32-bit draw and scales by 2^-24, giving values from 0 to 1 -
    // 2^-24, e.g. 0xFFFFFFFF gives 16777215 / 16777216. It reproduces the engine's unit draw, as
    // the random test checks.
    return static_cast<float> (w >> 8) * 0x1.0p-24f;
}
} // namespace

//==============================================================================
TEST (EffectEnginePreparation, LineSizesRampsAndChannelCounts)
{
    struct Case
    {
        // The rate passed to prepare; expectedRate is the rate the engine keeps after clamping.
        double rate;
        double expectedRate;
        size_t resonator, echo, capture;
        // Ramp length in samples: 25 ms of the kept rate, truncated, e.g. 44100 × 0.025 = 1102.5
        // gives 1102.
        int ramp;
    };

    // Rates below 8000 and NaN are kept as 8000, and rates above 3072000 as 3072000; the line
    // sizes follow the kept rate.
    const Case cases[] {
        { 44100.0, 44100.0, 48514, 92614, 180813, 1102 },
        { 48000.0, 48000.0, 52804, 100804, 196803, 1200 },
        { 8000.0, 8000.0, 8804, 16804, 32804, 200 },
        { 4000.0, 8000.0, 8804, 16804, 32804, 200 },
        { std::numeric_limits<double>::quiet_NaN(), 8000.0, 8804, 16804, 32804, 200 },
        { 768000.0, 768000.0, 844804, 1612804, 3148803, 19200 },
        // An infinite rate is taken as the floor; one too large for the lines as the largest they take.
        { std::numeric_limits<double>::infinity(), 8000.0, 8804, 16804, 32804, 200 },
        { 1.0e9, 3072000.0, 3379204, 6451204, 12595203, 76800 },
        { 1.0e300, 3072000.0, 3379204, 6451204, 12595203, 76800 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EffectEngine engine;
        engine.prepare (c.rate, 512, 2);

        EXPECT_EQ (Access::sampleRate (engine), c.expectedRate);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (Access::resonatorLine (engine, channel).size(), c.resonator);
            EXPECT_EQ (Access::delayLine (engine, channel).size(), c.echo);
            EXPECT_EQ (Access::captureLine (engine, channel).size(), c.capture);
        }

        // All six smoothers must ramp over the same number of samples.
        EXPECT_EQ (Access::rampSteps (engine), std::vector<int> (6, c.ramp));
    }

    // Pairs of requested and kept channel counts: requests are held to 1..2, so 0 becomes 1 and 6
    // becomes 2.
    const int channelCases[][2] { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 6, 2 } };

    for (const auto& [requested, expected] : channelCases)
    {
        EffectEngine engine;
        engine.prepare (48000.0, 64, requested);
        EXPECT_EQ (Access::numChannels (engine), expected) << requested;
        // A mono engine still keeps both channels' lines.
        EXPECT_EQ (Access::captureLine (engine, 1).size(), 196803u);
    }
}

TEST (EffectEnginePreparation, NewEngineRampsUpFromSilenceOverTwentyFiveMilliseconds)
{
    EffectEngine engine;
    // At 8 kHz the ramp is 200 samples long, so the 400-sample block below covers it twice over.
    engine.prepare (8000.0, 512, 1);

    auto params = quietParameters();
    // 20000 Hz is far above the 4 kHz Nyquist here, so the one-pole coefficient is within
    // exp(-15.7) of 1 and the filter barely changes the signal.
    params.tone = 20000.0f;
    juce::AudioBuffer<float> constant (1, 400);

    for (int i = 0; i < 400; ++i)
        constant.setSample (0, i, 0.25f);

    // One block of 400 samples, so the ramp runs inside a single process call.
    const auto out = run (engine, constant, params, 400);

    // Gains and mixes take their first of 200 steps up from 0: the first sample is almost all
    // dry signal at 1/200 of the output gain.
    EXPECT_NEAR (out.getSample (0, 0), 0.25f / 200.0f, 1.0e-5f);
    // Mid-ramp output is still rising towards the settled value.
    EXPECT_LT (out.getSample (0, 100), out.getSample (0, 199));
    // After the ramp has ended, only the output saturation is left: tanh(0.25).
    EXPECT_NEAR (out.getSample (0, 399), std::tanh (0.25f), 1.0e-4f);
}

//==============================================================================
TEST (EffectEngineBlockValues, ToneCrushAndClamps)
{
    // Only the fields set here differ from the defaults; blockValues is a pure function of
    // parameters, tempo and rate.
    EngineParameters p;
    p.tone = 14500.0f;
    p.crush = 0.04f;

    // T = 1 - exp (-2 pi 14500 / rate); levels = 2^(15 - 13.8 crush).
    EXPECT_NEAR (Access::blockValues (p, 120.0, 48000.0).toneCoefficient, 0.85014, 1.0e-4);
    EXPECT_NEAR (Access::blockValues (p, 120.0, 44100.0).toneCoefficient, 0.87331, 1.0e-4);
    EXPECT_NEAR (Access::blockValues (p, 120.0, 48000.0).crushLevels, 22350.2, 0.1);

    p.crush = 1.0f;
    // At full crush 2^(15 - 13.8) = 2^1.2 ≈ 2.2974 levels.
    EXPECT_NEAR (Access::blockValues (p, 120.0, 48000.0).crushLevels, 2.29740, 1.0e-4);
    p.crush = 0.0f;
    // With no crush the level count is exactly 2^15.
    EXPECT_EQ (Access::blockValues (p, 120.0, 48000.0).crushLevels, 32768.0f);

    // The tone frequency is held to 80..20000 Hz.
    p.tone = 10.0f;
    EXPECT_NEAR (Access::blockValues (p, 120.0, 48000.0).toneCoefficient, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 80.0 / 48000.0), 1.0e-6);
    p.tone = 30000.0f;
    EXPECT_NEAR (Access::blockValues (p, 120.0, 48000.0).toneCoefficient, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 20000.0 / 48000.0), 1.0e-6);

    p.drive = 0.5f;
    p.reduce = 0;
    p.feedback = 1.0f;
    p.resDecay = -0.5f;
    auto v = Access::blockValues (p, 400.0, 48000.0);
    // Drive 0.5 maps to a curve of 7.
    EXPECT_EQ (v.driveCurve, 7.0f);
    // A reduce of 0 still holds each sample for one sample, so nothing is held back.
    EXPECT_EQ (v.holdLength, 1);
    // Full feedback is capped at 0.985, so the echo cannot grow without bound.
    EXPECT_EQ (v.echoFeedback, 0.985f);
    // A negative decay gives no resonator feedback rather than a negative one.
    EXPECT_EQ (v.resonatorFeedback, 0.0f);
    // 400 BPM is held to the 300 BPM ceiling; the tempo factor is tempo / 120, so 300 / 120 = 2.5.
    EXPECT_EQ (v.tempo, 300.0);
    EXPECT_EQ (v.tempoFactor, 2.5);

    p.reduce = 40;
    v = Access::blockValues (p, 20.0, 48000.0);
    // A reduce of 40 is capped at a hold of 32 samples.
    EXPECT_EQ (v.holdLength, 32);
    // 20 BPM is held to the 30 BPM floor, giving a factor of 30 / 120 = 0.25.
    EXPECT_EQ (v.tempo, 30.0);
    EXPECT_EQ (v.tempoFactor, 0.25);
    // A NaN tempo is taken as the 30 BPM floor.
    EXPECT_EQ (Access::blockValues (p, std::numeric_limits<double>::quiet_NaN(), 48000.0).tempo, 30.0);
}

TEST (EffectEngineFracture, DecisionIntervals)
{
    struct Case
    {
        double rate, tempo;
        int division, expected;
    };

    // The interval is rate × 60 / tempo × beat fraction, truncated, with a floor of 32 samples,
    // e.g. 48000 × 60 / 120 × 0.25 = 6000.
    const Case cases[] {
        { 48000.0, 120.0, 2, 6000 },   // a sixteenth at 120 BPM
        { 8000.0, 300.0, 5, 50 },      // 1/128 at 300 BPM
        { 44100.0, 30.0, 0, 88200 },   // a quarter at 30 BPM
        { 4000.0, 300.0, 5, 32 },      // 25 samples would be closer than the floor
        { 48000.0, 120.0, -3, 24000 }, // divisions outside 0..5 take the nearest end
        { 48000.0, 120.0, 9, 750 },
        { 44100.0, 97.0, 1, 13639 }, // 44100 x 60 / 97 / 2 = 13639.17
    };

    for (const auto& c : cases)
        EXPECT_EQ (Access::decisionInterval (c.rate, c.tempo, c.division), c.expected) << c.rate << " " << c.tempo << " " << c.division;

    // In the running engine: one decision on the first sample, the next 6000 samples later.
    EffectEngine engine;
    engine.prepare (48000.0, 8192, 2);
    auto params = quietParameters();
    params.division = 2;

    // A single sample is enough to trigger the decision made on the first sample after prepare.
    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    engine.process (one, params, 120.0);
    // The first sample made a decision and reloaded the counter with the full 6000-sample
    // interval.
    EXPECT_EQ (Access::fractureTriggerCounter (engine), 6000);

    juce::AudioBuffer<float> silence (2, 5999);
    silence.clear();
    engine.process (silence, params, 120.0);
    // After 5999 more samples the counter is at 1, so the very next sample makes the next
    // decision.
    EXPECT_EQ (Access::fractureTriggerCounter (engine), 1);
    engine.process (one, params, 120.0);
    // That sample decided again and reloaded 6000, so decisions are exactly one interval apart.
    EXPECT_EQ (Access::fractureTriggerCounter (engine), 6000);

    // Tempo above the range counts as 300 BPM.
    params.division = 5;
    // Reset makes the next sample decide at once, so the new tempo is used straight away.
    engine.reset();
    engine.process (one, params, 1000.0);
    // 48000 × 60 / 300 × 0.03125 = 300 samples.
    EXPECT_EQ (Access::fractureTriggerCounter (engine), 300);
}

TEST (EffectEngineFracture, LengthBoundsAtBothCorners)
{
    struct Case
    {
        double rate, tempo;
        int division, shortest, longest;
        bool reachesShortest;
    };

    // 0.72 to just under 1.27 divisions, at most 1.5 s. At the first corner only a draw below
    // 2e-5 gives the shortest length, so only the bound is checked there.
    const Case cases[] {
        { 44100.0, 30.0, 0, 63504, 66150, false }, // division 88200 samples: capped at 1.5 s
        { 8000.0, 300.0, 5, 36, 63, true },        // division 50 samples
    };

    for (const auto& c : cases)
    {
        EffectEngine engine;
        engine.prepare (c.rate, 64, 2);
        EngineParameters p;
        p.division = c.division;

        auto shortest = std::numeric_limits<int>::max();
        auto longest = 0;

        // Each start takes three draws, so 3000 starts sample the length draw 3000 times.
        for (int start = 0; start < 3000; ++start)
        {
            Access::startFracture (engine, p, c.tempo);
            shortest = std::min (shortest, Access::fractureLength (engine));
            longest = std::max (longest, Access::fractureLength (engine));
        }

        EXPECT_GE (shortest, c.shortest) << c.rate;
        if (c.reachesShortest)
        {
            EXPECT_EQ (shortest, c.shortest) << c.rate;
        }
        EXPECT_EQ (longest, c.longest) << c.rate;
    }
}

TEST (EffectEngineFracture, EveryStartTakesThreeDrawsAndFollowsThem)
{
    EffectEngine engine;
    engine.prepare (48000.0, 64, 2);
    std::mt19937 reference (seed);
    auto twice = 0;

    for (int start = 0; start < 600; ++start)
    {
        EngineParameters p;
        // Divisions run from -1 to 6 to cover both clamp ends, reverse takes 0, 0.5 and 1, and
        // tempi from 10 to 328 BPM fall on both sides of 30..300.
        p.division = start % 8 - 1;
        p.reverse = static_cast<float> (start % 3) * 0.5f;
        p.glitch = static_cast<float> (start % 2);
        const auto bpm = 10.0 + 53.0 * (start % 7);

        Access::startFracture (engine, p, bpm);

        const auto u1 = unitFromDraw (static_cast<std::uint32_t> (reference()));
        const auto u2 = unitFromDraw (static_cast<std::uint32_t> (reference()));
        const auto u3 = unitFromDraw (static_cast<std::uint32_t> (reference()));
        // Equal generator states prove that exactly three draws were taken, whatever the
        // parameters were.
        ASSERT_EQ (Access::rng (engine), reference) << start;

        // The expected values below are recomputed the way the engine is expected to compute them:
        // clamped tempo, division in samples, then a length held to 24..72000 (1.5 s at 48 kHz).
        const auto tempo = std::clamp (bpm, 30.0, 300.0);
        const double beats[] { 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };
        const auto division = 48000.0 * 60.0 / tempo * beats[std::clamp (p.division, 0, 5)];
        const auto length = std::clamp (static_cast<int> ((u1 * 0.55 + 0.72) * division), 24, 72000);

        EXPECT_EQ (Access::fractureLength (engine), length);
        // A second draw above 0.65 makes the segment play twice, so twice the length remains.
        EXPECT_EQ (Access::fractureRemaining (engine), u2 > 0.65f ? 2 * length : length);
        // A third draw below the reverse amount reverses the segment; since draws stay below 1,
        // reverse 1 always reverses and reverse 0 never does.
        EXPECT_EQ (Access::fractureReversed (engine), p.reverse > u3);
        twice += u2 > 0.65f ? 1 : 0;

        if (p.reverse == 0.0f)
        {
            EXPECT_FALSE (Access::fractureReversed (engine));
        }
        if (p.reverse == 1.0f)
        {
            EXPECT_TRUE (Access::fractureReversed (engine));
        }

        // The segment ends where the capture line will be written next.
        EXPECT_EQ (Access::fractureReadStart (engine, 0), 196803 - length);
    }

    // Each start plays twice with chance 0.35, about 210 of 600; the bounds allow for sampling
    // spread.
    EXPECT_GT (twice, 150);
    EXPECT_LT (twice, 270);
}

//==============================================================================
TEST (EffectEngineHelpers, ReadInterpolatedAndWrapIndex)
{
    // Four distinct values, so every interpolated result identifies which pair of samples was
    // read.
    const std::vector<float> line { 1.0f, 2.0f, 4.0f, 8.0f };

    struct Case
    {
        float position, expected;
    };

    // Positions wrap modulo the line length before interpolation, and index size - 1 interpolates
    // towards index 0: e.g. -0.5 wraps to 3.5, halfway between 8 and 1, giving 4.5.
    const Case reads[] {
        { -0.5f, 4.5f },  // between the last and the first sample
        { 4.25f, 1.25f }, // one line length on: line[0] + 0.25 (line[1] - line[0])
        { 3.5f, 4.5f },
        { 1.75f, 3.5f },
        { 2.0f, 4.0f },
        { -9.0f, 8.0f },
        { 9.5f, 3.0f },
    };

    for (const auto& c : reads)
        EXPECT_FLOAT_EQ (Access::readInterpolated (line, c.position), c.expected) << c.position;

    // A tiny negative position that rounds to the full length after wrapping reads the first sample.
    EXPECT_FLOAT_EQ (Access::readInterpolated (line, -1.0e-9f), 1.0f);

    // Triples of index, size and expected result: the result is the index modulo size in 0..size -
    // 1, so both 4 and -8 give 0 for size 4.
    const int wraps[][3] { { -5, 4, 3 }, { 9, 4, 1 }, { 0, 4, 0 }, { 4, 4, 0 }, { -8, 4, 0 }, { -1, 7, 6 }, { 20, 7, 6 } };

    for (const auto& w : wraps)
        EXPECT_EQ (Access::wrapIndex (w[0], w[1]), w[2]) << w[0] << " " << w[1];
}

TEST (EffectEngineRandom, DrawsFollowTheTwisterAndNeverReachOne)
{
    EffectEngine engine;
    engine.prepare (44100.0, 64, 2);
    std::mt19937 reference (seed);

    for (int i = 0; i < 1000; ++i)
    {
        const auto w = reference();
        const auto expected = static_cast<float> (w >> 8) / 16777216.0f;
        // Even steps use the unit draw and odd steps the bipolar one, mapped back by (b + 1) / 2.
        // Both must equal the top 24 bits over 2^24 exactly, so the bipolar draw is 2u - 1 with
        // nothing lost to rounding.
        ASSERT_EQ (i % 2 == 0 ? Access::randomUnit (engine) : (Access::randomBipolar (engine) + 1.0f) * 0.5f, expected) << i;
    }

    // Find the first output of the sequence whose top 24 bits are all set: the largest draw.
    std::mt19937 search (seed);
    unsigned long long index = 0;

    // Each output has these 24 bits all set with chance 2^-24, so about 16.8 million draws are
    // expected; the 2^28 bound stops the search if none is found.
    while ((search() >> 8) != 0xffffffu)
        ASSERT_LT (++index, 1ull << 28);

    engine.reset();
    // After reset the generator is back at the seed; discarding index outputs makes the next draw
    // the largest one.
    Access::rng (engine).discard (index);
    const auto largest = Access::randomUnit (engine);
    // The largest unit draw is 16777215 / 16777216 = 1 - 2^-24, strictly below 1.
    EXPECT_EQ (largest, 1.0f - 0x1.0p-24f);
    EXPECT_LT (largest, 1.0f);

    engine.reset();
    Access::rng (engine).discard (index);
    const auto largestBipolar = Access::randomBipolar (engine);
    // The bipolar form of the same draw is 2(1 - 2^-24) - 1 = 1 - 2^-23.
    EXPECT_EQ (largestBipolar, 1.0f - 0x1.0p-23f);
    EXPECT_LT (largestBipolar, 1.0f);
}

//==============================================================================
TEST (EffectEngineChain, MixZeroGivesTheDryInputTimesTheOutputGain)
{
    auto params = heavyParameters();
    params.mix = 0.0f;
    params.output = -6.0f;
    // The input gain is set too; the exact comparison below shows it does not reach the dry path.
    params.input = 9.0f;

    EffectEngine engine;
    engine.prepare (48000.0, 512, 2);
    // The output ramp must have ended, or the first 1200 samples would not match the settled gain.
    settle (engine, params);

    const auto input = noise (2, 8192, 3);
    const auto out = run (engine, input, params, 512);
    // -6 dB is 10^(-0.3) ≈ 0.501.
    const auto gain = std::pow (10.0f, -6.0f * 0.05f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i) * gain) << c << " " << i;

    // Output at or below -100 dB is silence on both paths.
    params.output = -100.0f;
    params.mix = 0.5f;
    // Settling again lets the ramps reach the new targets before the measured run.
    settle (engine, params);
    const auto silent = run (engine, input, params, 512);
    EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);
}

TEST (EffectEngineChain, AllStagesOffIsTheSaturatedToneFilter)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto params = quietParameters();
        EffectEngine engine;
        engine.prepare (rate, 256, 2);
        settle (engine, params);

        const auto input = noise (2, 4000, 5);
        const auto out = run (engine, input, params, 256);
        // The default tone of 12000 Hz gives this one-pole coefficient; the expected output is
        // tanh of the filtered input.
        const auto coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 12000.0 / rate);

        for (int c = 0; c < 2; ++c)
        {
            // Settling on silence leaves the filter state at 0, so the reference filter can start
            // from 0 too.
            auto state = 0.0;

            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                state += coefficient * (input.getSample (c, i) - state);
                // The reference runs in double and the engine in float, hence the small tolerance.
                ASSERT_NEAR (out.getSample (c, i), std::tanh (state), 2.0e-6) << c << " " << i;
            }
        }
    }
}

TEST (EffectEngineChain, CrushAndReduce)
{
    // With no crush the hold length changes nothing at all.
    auto params = heavyParameters();
    params.crush = 0.0f;
    const auto input = noise (2, 6000, 11);
    auto reduced = params;
    reduced.reduce = 8;

    // Two fresh engines, so any difference can come only from the hold length.
    EffectEngine a, b;
    a.prepare (48000.0, 512, 2);
    b.prepare (48000.0, 512, 2);
    expectSameSamples (run (a, input, params, 512), run (b, input, reduced, 512), 2);

    // Full crush with reduce 8: the crushed signal, which the capture line records unchanged when
    // the stages between are off, holds each quantised value for 8 samples.
    auto crushed = quietParameters();
    crushed.crush = 1.0f;
    crushed.reduce = 8;

    EffectEngine engine;
    engine.prepare (48000.0, 512, 2);
    settle (engine, crushed);
    // Settle processed 4096 samples, so this is where the next capture write lands; being a
    // multiple of 8, it lines up with the start of a hold group.
    const auto start = Access::captureWrite (engine, 0);
    ASSERT_EQ (start % 8, 0);

    const auto signal = noise (2, 256, 12);
    // Blocks of 100 are not a multiple of 8, so holds must carry across block boundaries.
    run (engine, signal, crushed, 100);
    // Full crush: 2^(15 - 13.8) = 2^1.2 ≈ 2.30 levels per unit.
    const auto levels = std::pow (2.0, 15.0 - 13.8);
    auto changes = 0;

    for (size_t c = 0; c < 2; ++c)
    {
        const auto& line = Access::captureLine (engine, c);

        for (int i = 0; i < 256; ++i)
        {
            // Each sample is held from the first sample of its group of 8.
            const auto taken = signal.getSample (static_cast<int> (c), i - i % 8);
            const auto expected = std::round (taken * levels) / levels;
            ASSERT_NEAR (line[static_cast<size_t> (start + i)], expected, 1.0e-5) << c << " " << i;

            // Counts group boundaries where the held value changes, so the check cannot pass on a
            // constant line; there are 31 boundaries per channel, 62 in all.
            if (i % 8 == 0 && i > 0 && line[static_cast<size_t> (start + i)] != line[static_cast<size_t> (start + i - 1)])
                ++changes;
        }
    }

    EXPECT_GT (changes, 30);
}

TEST (EffectEngineChain, ChannelCounts)
{
    const auto params = heavyParameters();
    const auto stereoInput = noise (2, 3000, 21);

    EffectEngine stereo;
    stereo.prepare (44100.0, 512, 2);
    const auto stereoOut = run (stereo, stereoInput, params, 512);

    // A third channel is left exactly as it came; the first two match the stereo run.
    auto threeInput = noise (3, 3000, 22);
    threeInput.copyFrom (0, 0, stereoInput, 0, 0, 3000);
    threeInput.copyFrom (1, 0, stereoInput, 1, 0, 3000);
    EffectEngine three;
    three.prepare (44100.0, 512, 2);
    const auto threeOut = run (three, threeInput, params, 512);
    expectSameSamples (threeOut, stereoOut, 2);

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (threeOut.getSample (2, i), threeInput.getSample (2, i));

    // A mono buffer is channel 0 alone, as it would be in a stereo buffer.
    juce::AudioBuffer<float> monoInput (1, 3000);
    monoInput.copyFrom (0, 0, stereoInput, 0, 0, 3000);
    EffectEngine monoBuffer;
    monoBuffer.prepare (44100.0, 512, 2);
    expectSameSamples (run (monoBuffer, monoInput, params, 512), stereoOut, 1);

    // A mono engine leaves a stereo buffer's second channel alone.
    EffectEngine monoEngine;
    monoEngine.prepare (44100.0, 512, 1);
    const auto monoEngineOut = run (monoEngine, stereoInput, params, 512);
    expectSameSamples (monoEngineOut, stereoOut, 1);

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (monoEngineOut.getSample (1, i), stereoInput.getSample (1, i));

    // A buffer without channels still advances the modulation and the random sequence.
    EffectEngine none;
    // 400 samples with no channels must still run the per-sample timing.
    none.prepare (44100.0, 512, 2);
    juce::AudioBuffer<float> empty (0, 400);
    none.process (empty, params, 120.0);
    // The first sample decides and reloads the counter with 44100 × 0.5 × 0.03125 = 689
    // (truncated), and the other 399 samples count it down to 290.
    EXPECT_EQ (Access::fractureTriggerCounter (none), Access::decisionInterval (44100.0, 120.0, 5) - 399);
}

TEST (EffectEngineChain, RepeatableAfterPrepareAndReset)
{
    auto params = heavyParameters();
    // Half reverse makes the direction depend on the random draws, so the test also covers the
    // sequence being restored.
    params.reverse = 0.5f;
    const auto input = noise (2, 20000, 31);

    EffectEngine a, b;
    a.prepare (48000.0, 512, 2);
    b.prepare (48000.0, 512, 2);
    const auto outA = run (a, input, params, 512);
    expectSameSamples (outA, run (b, input, params, 512), 2);

    // After the ramps have ended, two resets give the same output again; the first run differs
    // from both only by the ramps that a new engine starts with.
    a.reset();
    // Blocks of 333 differ from the first run's 512, so matching outputs also show that block
    // boundaries do not change the result.
    const auto afterFirstReset = run (a, input, params, 333);
    a.reset();
    expectSameSamples (afterFirstReset, run (a, input, params, 333), 2);
    EXPECT_NE (afterFirstReset.getSample (0, 10), outA.getSample (0, 10));
}

TEST (EffectEngineChain, FirstSampleAfterResetCrushesStartsASegmentAndDecides)
{
    auto params = quietParameters();
    params.reduce = 5;
    // Chaos above zero makes the first sample draw a new chaos target and segment length.
    params.chaos = 0.3f;

    EffectEngine engine;
    engine.prepare (48000.0, 512, 2);
    // Settling first means the reset below must undo real state, not just confirm a fresh engine.
    settle (engine, params);
    engine.reset();

    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    engine.process (one, params, 120.0);

    std::mt19937 reference (seed);
    // Draw order on the first sample: chaos target, then chaos segment length, then the fracture
    // decision.
    const auto target = unitFromDraw (static_cast<std::uint32_t> (reference()));
    const auto length = unitFromDraw (static_cast<std::uint32_t> (reference()));
    // At glitch 0 the decision takes one draw and no fracture starts, so no more draws follow.
    reference.discard (1); // the fracture decision

    // A hold of 5 samples has used up its first sample, leaving 4.
    EXPECT_EQ (Access::holdCounter (engine, 0), 4);
    EXPECT_EQ (Access::holdCounter (engine, 1), 4);
    // The target is the bipolar form of the first draw, 2u - 1.
    EXPECT_EQ (Access::chaosTarget (engine), target + target - 1.0f);
    // Segments last 35 ms plus up to 220 ms more, e.g. u = 0.5 at 48 kHz gives (0.11 + 0.035) ×
    // 48000 = 6960 samples.
    EXPECT_EQ (Access::chaosCounter (engine), static_cast<int> ((length * 0.22 + 0.035) * 48000.0));
    // 6000 samples is a sixteenth at 120 BPM, so the default division is index 2.
    EXPECT_EQ (Access::fractureTriggerCounter (engine), 6000);
    EXPECT_EQ (Access::rng (engine), reference);
}

TEST (EffectEngineChain, FractureReplaysTheCapturedSegmentForwardsOrBackwards)
{
    // At 8 kHz with the tone filter fully open, the output is close to tanh of the replay, which
    // mixes the captured segment into the silent live input by the rising envelope.
    for (const auto reverse : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (reverse);
        auto params = quietParameters();
        params.tone = 20000.0f;
        params.division = 5;
        params.reverse = reverse;

        EffectEngine engine;
        engine.prepare (8000.0, 512, 2);
        settle (engine, params);

        // A prefix of distinct values fills the capture line; no fracture can start at glitch 0.
        constexpr int prefixLength = 400;
        juce::AudioBuffer<float> prefix (2, prefixLength);

        for (int i = 0; i < prefixLength; ++i)
        {
            prefix.setSample (0, i, 0.001f * static_cast<float> (i + 1));
            prefix.setSample (1, i, -0.0005f * static_cast<float> (i + 1));
        }

        // One block, so the prefix goes through the engine in a single call.
        const auto prefixOut = run (engine, prefix, params, prefixLength);
        ASSERT_EQ (Access::fractureRemaining (engine), 0);

        params.glitch = 1.0f;
        Access::startFracture (engine, params, 120.0);
        const auto length = Access::fractureLength (engine);
        const auto remaining = Access::fractureRemaining (engine);
        ASSERT_GE (length, 24);
        ASSERT_LE (length, prefixLength);
        EXPECT_EQ (Access::fractureReversed (engine), reverse == 1.0f);

        // Exactly the remaining length, so the whole replay is checked, whether it plays once or
        // twice.
        juce::AudioBuffer<float> silence (2, remaining);
        silence.clear();
        const auto out = run (engine, silence, params, remaining);

        const auto coefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 20000.0 / 8000.0);

        for (int c = 0; c < 2; ++c)
        {
            // The reference filter carries on from where the prefix left it, recovered from the
            // last output through atanh, since output = tanh(state).
            auto state = std::atanh (static_cast<double> (prefixOut.getSample (c, prefixLength - 1)));
            auto envelope = 0.0;

            for (int p = 0; p < remaining; ++p)
            {
                // The replay envelope starts at 0 and closes 2.5 % of the gap to 1 on each sample.
                envelope += (1.0 - envelope) * 0.025;
                // p % length repeats the segment on the second pass; a reversed segment is read
                // from its last sample backwards.
                const auto m = reverse == 1.0f ? length - 1 - p % length : p % length;
                // The segment is the last length samples the prefix wrote into the capture line.
                const auto replayed = prefix.getSample (c, prefixLength - length + m) * envelope;
                state += coefficient * (replayed - state);
                ASSERT_NEAR (out.getSample (c, p), std::tanh (state), 2.0e-5) << c << " " << p;
            }
        }
    }
}

TEST (EffectEngineChain, ResonatorAndEchoDelayAnImpulseByTheirPeriods)
{
    // An impulse of 0.5 is written into each line as tanh (0.5) and read back by linear
    // interpolation one period later; with the tone filter fully open at 8 kHz the output is tanh
    // of that read. The read position is a float near 5000, good to about 2^-11 of a sample.
    constexpr double rate = 8000.0;
    constexpr int settled = 4096;
    constexpr int length = 1000;
    const auto written = std::tanh (0.5);
    // Linear interpolation of a lone impulse reads it with weight 1 - |offset| within one sample
    // of its delay and 0 elsewhere.
    const auto hat = [written] (double position)
    { return written * std::max (0.0, 1.0 - std::abs (position)); };

    struct Case
    {
        const char* what;
        bool resonator;
    };

    for (const auto& c : { Case { "resonator", true }, Case { "echo", false } })
    {
        SCOPED_TRACE (c.what);
        auto params = quietParameters();
        params.tone = 20000.0f;
        params.resonance = c.resonator ? 1.0f : 0.0f;
        // No resonator decay and, below, no echo feedback, so the impulse comes back exactly once.
        params.resDecay = 0.0f;
        params.resFreq = 400.0f;
        params.delay = c.resonator ? 0.0f : 1.0f;
        params.feedback = 0.0f;
        params.delayTime = 100.0f;

        EffectEngine engine;
        engine.prepare (rate, 512, 2);
        settle (engine, params);

        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        impulse.setSample (0, 0, 0.5f);
        impulse.setSample (1, 0, 0.5f);
        const auto out = run (engine, impulse, params, 256);

        auto nonZero = 0;

        for (int channel = 0; channel < 2; ++channel)
        {
            // The two channels are detuned, and their echo modulation moves, in opposite
            // directions.
            const auto sign = channel == 0 ? -1.0 : 1.0;

            for (int n = 1; n < length; ++n)
            {
                double delay;

                if (c.resonator)
                {
                    // Channel 0 is tuned 0.0035 octave down, channel 1 as far up.
                    delay = rate / (400.0 * std::exp2 (0.0035 * sign));
                }
                else
                {
                    // The echo LFO starts at phase 0 after the prepare and runs at 0.08 Hz.
                    const auto phase = (settled + n + 1) * 0.08 / rate;
                    const auto milliseconds = std::sin (phase * 2.0 * juce::MathConstants<double>::pi + sign * 0.7) * 1.5 * sign + 100.0;
                    // About 100 ms, so the echo arrives near sample 800, inside the 1000-sample
                    // run.
                    delay = rate * milliseconds * 0.001;
                }

                const auto expected = std::tanh (hat (n - delay));
                // Counts samples where the impulse visibly returns, so the test cannot pass on
                // silence alone.
                nonZero += expected > 0.01 ? 1 : 0;
                ASSERT_NEAR (out.getSample (channel, n), expected, 3.0e-4) << channel << " " << n;
            }
        }

        EXPECT_GE (nonZero, 4);
    }
}

TEST (EffectEngineChain, LongerBlocksThanAnnouncedAreProcessedInPieces)
{
    const auto params = heavyParameters();
    const auto input = noise (2, 9000, 41);

    EffectEngine reference;
    // The reference is prepared for blocks longer than the 3000-sample blocks it is given.
    reference.prepare (48000.0, 4096, 2);
    const auto expected = run (reference, input, params, 3000);

    // An absurd announcement must not size the per-piece buffers beyond memory.
    for (const auto announced : { 0, 1, 64, 1000, std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (announced);
        EffectEngine engine;
        engine.prepare (48000.0, announced, 2);
        expectSameSamples (run (engine, input, params, 3000), expected, 2);
    }
}

TEST (EffectEngineChain, NonFiniteInputIsTakenAsSilence)
{
    const auto params = heavyParameters();
    auto input = noise (2, 12000, 51);
    auto zeroed = input;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Tuples of channel, sample index and bad value: NaN and both infinities, on both channels and
    // at neighbouring indices.
    const std::tuple<int, int, float> faults[] { { 0, 100, nan }, { 1, 101, inf }, { 0, 300, -inf }, { 1, 700, nan }, { 0, 701, inf } };

    for (const auto& [channel, index, value] : faults)
    {
        input.setSample (channel, index, value);
        zeroed.setSample (channel, index, 0.0f);
    }

    EffectEngine faulty, clean;
    faulty.prepare (44100.0, 512, 2);
    clean.prepare (44100.0, 512, 2);
    const auto out = run (faulty, input, params, 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;

    // Bit-identical to a run where the same samples are 0, so bad input leaves no trace in any
    // line or filter.
    expectSameSamples (out, run (clean, zeroed, params, 512), 2);
}

TEST (EffectEngineChain, HugeFiniteInputNeverMakesTheOutputNonFinite)
{
    const auto largest = std::numeric_limits<float>::max();
    constexpr int blockLength = 512;
    constexpr int burstStart = 3000;

    const struct
    {
        const char* name;
        float value;
        int length;
        // Alternating signs make neighbouring samples differ by up to twice the value, beyond the
        // float range when that value is the largest float.
        bool alternating;
    } bursts[] {
        { "one sample of 3e38", 3.0e38f, 1, false },
        { "one sample of minus the largest float", -largest, 1, false },
        { "half a second at 3e34", 3.0e34f, 24000, false },
        { "half a second alternating at 3e34", 3.0e34f, 24000, true },
        { "a block alternating at the largest float", largest, blockLength, true },
        { "a block at 1e21", 1.0e21f, blockLength, false },
    };

    auto loud = heavyParameters();
    loud.input = 18.0f;
    loud.output = 6.0f;
    // Half mix, so the loud dry signal reaches the output alongside the wet one.
    loud.mix = 0.5f;
    auto quiet = quietParameters();
    quiet.input = 18.0f;
    quiet.output = 6.0f;
    // The all-off preset with full crush, so the huge values pass through the quantiser without
    // the other stages.
    quiet.crush = 1.0f;

    for (const auto& params : { heavyParameters(), loud, quiet })
    {
        for (const auto& burst : bursts)
        {
            SCOPED_TRACE (burst.name);
            // Four seconds of noise after the burst give the delay lines and feedback time to
            // carry the burst out to the output.
            auto input = noise (2, burstStart + burst.length + 4 * 48000, 71);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < burst.length; ++i)
                    input.setSample (c, burstStart + i, burst.alternating && i % 2 == 1 ? -burst.value : burst.value);

            EffectEngine engine;
            engine.prepare (48000.0, blockLength, 2);
            const auto out = run (engine, input, params, blockLength);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " sample " << i;
        }
    }
}

//==============================================================================
TEST (EffectEngineInProcessor, ProcessBlockRunsTheEngine)
{
    QuillwarpAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    // Seven stage amounts are set to 60 in their own units, converted to the 0..1 range the host
    // uses.
    for (const auto* id : { "drive", "ring", "resonance", "glitch", "delay", "spectralWave", "chaos" })
    {
        auto* parameter = processor.getApvts().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (60.0f));
    }

    // A separate engine, prepared like the processor at 48 kHz, 256 samples and 2 channels.
    EffectEngine engine;
    engine.prepare (48000.0, 256, 2);

    const auto input = noise (2, 256, 61);
    juce::MidiBuffer midi;

    // Twenty blocks, so both engines must keep matching as their state builds up.
    for (int block = 0; block < 20; ++block)
    {
        auto viaProcessor = input;
        processor.processBlock (viaProcessor, midi);

        auto direct = input;
        {
            // Denormals are flushed during the direct call as well, since the bit-exact comparison
            // with processBlock's output needs both calls to handle tiny values alike.
            const juce::ScopedNoDenormals noDenormals;
            // The parameter snapshot and tempo are read from the processor right after its block,
            // so both engines see the same values.
            engine.process (direct, processor.snapshotParameters(), processor.getEngineBpm());
        }

        expectSameSamples (viaProcessor, direct, 2);
    }

    // processBlock also measures an RMS level, which is above zero after a block of noise.
    EXPECT_GT (processor.getRmsLevel(), 0.0f);
}
