/*
 * Tests how the processor handles each block: reading host tempo and transport, letting a fixed
 * tempo choice override the host, scaling the parameter snapshot, computing level meters from the
 * first channel, and keeping the floating-point mode around the block. Each test builds a
 * processor, calls prepareToPlay, and then drives blocks of silence or hand-written samples
 * through processBlock. Parameters are changed with setPlain, using the plain values the parameter
 * layout uses. The meter tests share a fixture that mixes the effect out and runs one long
 * settling block first, so the measured block passes through unchanged.
 */
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <xmmintrin.h>

namespace
{
// Runs one stereo block of zeros with an empty MIDI buffer; numSamples sets the block length, and
// callers prepare the processor first.
void processSilence (QuillwarpAudioProcessor& processor, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// When bpm is empty the tempo is never set, so the play head reports a position with no tempo,
// which is the "playing without tempo" case.
juce::AudioPlayHead::PositionInfo positionWith (bool playing, std::optional<double> bpm)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (playing);
    if (bpm)
        info.setBpm (*bpm);
    return info;
}
} // namespace

TEST (BlockProcessing, HostTempoAndTransport)
{
    // The tempo source is left at its default, so expectedHostBpm also serves as the expected
    // engine tempo.
    struct Case
    {
        const char* what;
        bool hasPlayHead;
        bool hasPosition;
        bool playing;
        std::optional<double> bpm;
        double expectedHostBpm;
        bool expectedPlaying;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // Reported tempos are clamped into 30..300, so 20 reads as 30 and 400 as 300. A missing, NaN
    // or infinite tempo falls back to 120. With no play head or no position, the host counts as
    // stopped even if the position would say playing.
    const Case cases[] {
        { "no play head", false, false, false, {}, 120.0, false },
        { "no position", true, false, true, {}, 120.0, false },
        { "playing without tempo", true, true, true, {}, 120.0, true },
        { "below the range", true, true, false, 20.0, 30.0, false },
        { "above the range", true, true, true, 400.0, 300.0, true },
        { "lower bound", true, true, false, 30.0, 30.0, false },
        { "upper bound", true, true, false, 300.0, 300.0, false },
        { "ordinary", true, true, true, 97.5, 97.5, true },
        { "not a number", true, true, true, nan, 120.0, true },
        { "infinite", true, true, false, inf, 120.0, false },
        { "minus infinite", true, true, false, -inf, 120.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QuillwarpAudioProcessor processor;
        FakePlayHead head;
        if (c.hasPosition)
            head.position = positionWith (c.playing, c.bpm);
        // The play head is attached before prepareToPlay, so the first block already reads it.
        processor.setPlayHead (c.hasPlayHead ? &head : nullptr);
        processor.prepareToPlay (44100.0, 64);

        processSilence (processor, 64);

        EXPECT_EQ (processor.getHostBpm(), c.expectedHostBpm);
        EXPECT_EQ (processor.getEngineBpm(), c.expectedHostBpm);
        EXPECT_EQ (processor.isHostPlaying(), c.expectedPlaying);
        // head is declared after processor and so is destroyed first; clearing the pointer here
        // leaves the processor with no dangling play head.
        processor.setPlayHead (nullptr);
    }
}

TEST (BlockProcessing, FixedTempoChoicesOverrideTheHost)
{
    // Choice k, from 1 to 11, selects fixedTempi[k - 1]; for example choice 8 gives 128 BPM.
    const double fixedTempi[] { 60, 70, 80, 90, 100, 110, 120, 128, 140, 160, 180 };

    QuillwarpAudioProcessor processor;
    FakePlayHead head;
    head.position = positionWith (true, 97.5);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 32);

    // With the default source (choice 0), the engine follows the host's 97.5.
    processSilence (processor, 32);
    EXPECT_EQ (processor.getEngineBpm(), 97.5);

    for (int choice = 1; choice <= 11; ++choice)
    {
        setPlain (processor, "tempoSource", static_cast<float> (choice));
        processSilence (processor, 32);
        // The host tempo is still tracked while a fixed choice drives the engine.
        EXPECT_EQ (processor.getHostBpm(), 97.5);
        EXPECT_EQ (processor.getEngineBpm(), fixedTempi[choice - 1]) << choice;
        // Under a fixed choice, getEffectiveBpm ignores its argument: 250 yields the fixed tempo.
        EXPECT_EQ (processor.getEffectiveBpm (250.0), fixedTempi[choice - 1]);
    }

    // Back on the host source, getEffectiveBpm clamps its argument into 30..300, just as a
    // reported tempo is clamped.
    setPlain (processor, "tempoSource", 0.0f);
    EXPECT_EQ (processor.getEffectiveBpm (400.0), 300.0);
    EXPECT_EQ (processor.getEffectiveBpm (10.0), 30.0);
    processor.setPlayHead (nullptr);
}

// Percent parameters arrive multiplied by 0.01f; an exact compare with 8.0f * 0.01f pins that
// product rather than a division by 100. Counts stay whole, and frequencies, times and dB pass
// through unchanged.
TEST (BlockProcessing, SnapshotScalesPercentagesAndRoundsWholeNumbers)
{
    QuillwarpAudioProcessor processor;

    auto params = processor.snapshotParameters();
    EXPECT_EQ (params.input, 0.0f);
    EXPECT_EQ (params.drive, 8.0f * 0.01f);
    EXPECT_EQ (params.crush, 4.0f * 0.01f);
    EXPECT_EQ (params.reduce, 1);
    EXPECT_EQ (params.ringFreq, 220.0f);
    EXPECT_EQ (params.resFreq, 440.0f);
    EXPECT_EQ (params.resDecay, 35.0f * 0.01f);
    EXPECT_EQ (params.division, 2);
    EXPECT_EQ (params.delayTime, 180.0f);
    EXPECT_EQ (params.feedback, 22.0f * 0.01f);
    EXPECT_EQ (params.tone, 14500.0f);
    EXPECT_EQ (params.spectralRate, 0.4f);
    EXPECT_EQ (params.chaos, 5.0f * 0.01f);
    EXPECT_EQ (params.mix, 1.0f);
    EXPECT_EQ (params.output, 0.0f);

    // Setting each percent parameter to its full 100 must give exactly 1.0f in the snapshot.
    for (const auto* id : { "drive", "crush", "ring", "resonance", "resDecay", "glitch", "reverse", "delay", "feedback", "spectralWave", "chaos", "mix" })
        setPlain (processor, id, 100.0f);
    setPlain (processor, "reduce", 7.0f);
    setPlain (processor, "division", 3.0f);
    setPlain (processor, "input", -6.5f);
    setPlain (processor, "output", 4.25f);

    params = processor.snapshotParameters();
    for (const auto value : { params.drive, params.crush, params.ring, params.resonance, params.resDecay, params.glitch, params.reverse, params.delay, params.feedback, params.spectralWave, params.chaos, params.mix })
        EXPECT_EQ (value, 1.0f);
    EXPECT_EQ (params.reduce, 7);
    EXPECT_EQ (params.division, 3);
    EXPECT_FLOAT_EQ (params.input, -6.5f);
    EXPECT_FLOAT_EQ (params.output, 4.25f);
}

class MeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With the effect mixed out and the 25 ms ramps over, the block leaves the engine unchanged.
        setPlain (processor, "mix", 0.0f);
        // 4096 samples at 44100 Hz is about 93 ms, well past the 25 ms ramps (about 1103 samples).
        processor.prepareToPlay (44100.0, 4096);
        processSilence (processor, 4096);
    }

    // The block length comes from left. right defaults to empty, leaving channel 1 silent, and
    // must be no longer than left.
    void processChannels (std::initializer_list<float> left, std::initializer_list<float> right = {})
    {
        const auto n = static_cast<int> (left.size());
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        int i = 0;
        for (auto v : left)
            buffer.setSample (0, i++, v);
        i = 0;
        for (auto v : right)
            buffer.setSample (1, i++, v);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    QuillwarpAudioProcessor processor;
};

// Every step is 2, so the mean step times four is 8, which is clamped to 1.
TEST_F (MeterTest, SquareWaveIsFullScaleAndBusy)
{
    processChannels ({ 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f });
    EXPECT_FLOAT_EQ (processor.getRmsLevel(), 1.0f);
    EXPECT_FLOAT_EQ (processor.getPeakLevel(), 1.0f);
    EXPECT_FLOAT_EQ (processor.getActivityLevel(), 1.0f);
}

// A constant has no step between samples, so activity is 0 while RMS and peak are both 0.5.
TEST_F (MeterTest, ConstantHasNoActivity)
{
    processChannels ({ 0.5f, 0.5f, 0.5f, 0.5f });
    EXPECT_FLOAT_EQ (processor.getRmsLevel(), 0.5f);
    EXPECT_FLOAT_EQ (processor.getPeakLevel(), 0.5f);
    EXPECT_FLOAT_EQ (processor.getActivityLevel(), 0.0f);
}

TEST_F (MeterTest, PeakIsTheLargestMagnitude)
{
    // The steps are 1.1, 1.1, 1.1 and 0, so the mean over 4 steps is 0.825, and 0.825 times four
    // is 3.3. RMS is sqrt(1.55 / 5), about 0.557.
    processChannels ({ -0.8f, 0.3f, -0.8f, 0.3f, 0.3f });
    EXPECT_FLOAT_EQ (processor.getPeakLevel(), 0.8f);
    const auto expectedRms = std::sqrt ((2.0 * 0.64f + 3.0 * (0.3f * 0.3f)) / 5.0);
    EXPECT_FLOAT_EQ (processor.getRmsLevel(), static_cast<float> (expectedRms));
    EXPECT_FLOAT_EQ (processor.getActivityLevel(), 1.0f); // 3.3 before the clamp
}

TEST_F (MeterTest, ActivityIsTheMeanStepTimesFour)
{
    // Two steps of 0.1 average 0.1, and times four gives 0.4, which shows the divisor is n - 1
    // steps, not n samples.
    processChannels ({ 0.0f, 0.1f, 0.0f });
    EXPECT_FLOAT_EQ (processor.getActivityLevel(), 0.4f);
}

TEST_F (MeterTest, ActivityIsSummedInSinglePrecision)
{
    // Over a long block a float sum drifts from the exact mean step by far more than rounding,
    // so a sum kept in double would show here.
    constexpr int n = 4096;
    juce::AudioBuffer<float> buffer (2, n);
    buffer.clear();
    // Only odd samples hold 0.1, so each of the 4095 steps is exactly 0.1.
    for (int i = 1; i < n; i += 2)
        buffer.setSample (0, i, 0.1f);

    auto floatSum = 0.0f;
    auto doubleSum = 0.0;
    for (int i = 1; i < n; ++i)
    {
        floatSum += 0.1f;
        doubleSum += 0.1f;
    }
    const auto expected = floatSum / static_cast<float> (n - 1) * 4.0f;
    // This guard keeps the test meaningful; if both sums agreed, the check below could not tell
    // them apart.
    ASSERT_NE (expected, static_cast<float> (doubleSum / (n - 1) * 4.0));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getActivityLevel(), expected);
}

TEST_F (MeterTest, EmptyAndSingleSampleBlocks)
{
    // A block with signal comes first, so the empty block must actively reset the meters rather
    // than leave them as they were.
    processChannels ({ 0.5f, -0.5f });
    processChannels ({});
    EXPECT_EQ (processor.getRmsLevel(), 0.0f);
    EXPECT_EQ (processor.getPeakLevel(), 0.0f);
    EXPECT_EQ (processor.getActivityLevel(), 0.0f);
    // An empty block still leaves the fallback tempo of 120 in place.
    EXPECT_EQ (processor.getHostBpm(), 120.0);

    // A single sample has no step, so activity is 0 while RMS and peak are the sample's magnitude.
    processChannels ({ -0.25f });
    EXPECT_FLOAT_EQ (processor.getRmsLevel(), 0.25f);
    EXPECT_FLOAT_EQ (processor.getPeakLevel(), 0.25f);
    EXPECT_EQ (processor.getActivityLevel(), 0.0f);
}

TEST_F (MeterTest, OnlyTheFirstChannelIsMeasured)
{
    // A full-scale square on the right channel leaves every meter at 0.
    processChannels ({ 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, -1.0f, 1.0f, -1.0f });
    EXPECT_EQ (processor.getRmsLevel(), 0.0f);
    EXPECT_EQ (processor.getPeakLevel(), 0.0f);
    EXPECT_EQ (processor.getActivityLevel(), 0.0f);
}

TEST (BlockProcessing, DenormalsAreFlushedAndTheCallersModeIsRestored)
{
    QuillwarpAudioProcessor processor;
    // With the effect mixed out and the ramps over, the output is the input times a gain of 1,
    // which keeps a denormal only when the block runs without flush-to-zero.
    setPlain (processor, "mix", 0.0f);
    processor.prepareToPlay (44100.0, 64);
    // 4096 samples in blocks of 64 give the ramps time to finish.
    processSilence (processor, 4096);

    const auto before = _mm_getcsr();
    _mm_setcsr (before & ~0x8040u); // flush-to-zero and denormals-are-zero off
    // Records the exact mode the block is expected to hand back.
    const auto callers = _mm_getcsr();

    // Even a thousand times the smallest subnormal is still subnormal, as the assert confirms.
    const auto denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    ASSERT_EQ (std::fpclassify (denormal), FP_SUBNORMAL);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), denormal, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // processBlock must restore the caller's MXCSR, which has flush-to-zero and denormals-are-zero
    // turned off.
    EXPECT_EQ (_mm_getcsr(), callers);
    _mm_setcsr (before);

    // Every sample reading 0 shows that the denormals were flushed inside the block.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << channel << ", " << i;
}
