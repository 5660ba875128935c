/*
 * Runs the editor's timer step by hand through Access::tick and checks what each step updates: the
 * tempo box's PROJECT item, the play button and status line, the smoothed level envelopes, the
 * scrolling signal history, the parameter snapshot and the monitor phase. Before each tick, the
 * processor state the timer reads is set directly through QuillwarpProcessorTestAccess, so every
 * expectation follows from known inputs. That state covers host tempo, transport, levels and the
 * playing flag. The free function computeInstability is tested on hand-built snapshots, with no
 * editor involved.
 */
#include "tests/TemporaryFolder.h"
#include "tests/EditorTestAccess.h"

#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using Access = QuillwarpEditorTestAccess;

namespace
{
void setNormalised (QuillwarpAudioProcessor& processor, const char* id, float value)
{
    processor.getApvts().getParameter (id)->setValueNotifyingHost (value);
}

// Sets a choice parameter from its plain index, converted through the parameter's range into
// normalised form; for tempoSource, 0 is PROJECT and 4 is 90 BPM.
void setChoice (QuillwarpAudioProcessor& processor, const char* id, float choice)
{
    setNormalised (processor, id, processor.getApvts().getParameterRange (id).convertTo0to1 (choice));
}

// Calls the timer callback directly the given number of times, so no message loop is needed.
void tick (QuillwarpAudioProcessorEditor& editor, int times = 1)
{
    for (int i = 0; i < times; ++i)
        Access::tick (editor);
}

// Builds a snapshot with every slot set to value, for the computeInstability cases.
ParameterSnapshot filled (float value)
{
    ParameterSnapshot s;
    s.fill (value);
    return s;
}
} // namespace

//==============================================================================
TEST (EditorTimer, ProjectItemShowsTheRoundedHostTempoUntilAnotherTempoIsChosen)
{
    EditorHarness h;
    auto& editor = h.makeEditor();
    auto& box = Access::tempoBox (editor);

    // The harness's starting host tempo shows as 120 in the PROJECT item, which stays selected
    // while tempoSource is 0.
    tick (editor);
    EXPECT_EQ (box.getItemText (0), "PROJECT  120 BPM");
    EXPECT_EQ (box.getText(), "PROJECT  120 BPM");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (h.processor.getApvts().getRawParameterValue ("tempoSource")->load(), 0.0f);

    // Halves go to the even neighbour.
    const std::pair<double, const char*> roundings[] { { 127.5, "PROJECT  128 BPM" }, { 126.5, "PROJECT  126 BPM" }, { 99.4, "PROJECT  99 BPM" } };

    // 127.5 rounds up to 128 and 126.5 rounds down to 126, both to the even neighbour; 99.4 goes
    // to 99.
    for (const auto& [bpm, text] : roundings)
    {
        QuillwarpProcessorTestAccess::setHostBpm (h.processor, bpm);
        tick (editor);
        EXPECT_EQ (box.getItemText (0), text);
        EXPECT_EQ (box.getText(), text);
        EXPECT_EQ (box.getSelectedId(), 1);
    }

    // Once a fixed tempo is chosen, the box shows it and the PROJECT item text stops updating: at
    // 140 host BPM it still reads 99.
    setChoice (h.processor, "tempoSource", 4.0f);
    ASSERT_EQ (box.getText(), "90 BPM");
    QuillwarpProcessorTestAccess::setHostBpm (h.processor, 140.0);
    tick (editor);

    EXPECT_EQ (box.getItemText (0), "PROJECT  99 BPM");
    EXPECT_EQ (box.getText(), "90 BPM");
}

TEST (EditorTimer, StandalonePlayButtonAndStatusFollowTheSampleAndPreview)
{
    EditorHarness h;
    auto& editor = h.makeEditor();
    auto& play = Access::playButton (editor);
    auto& status = Access::statusLabel (editor);

    // With no sample, PLAY is disabled and cyan, and the status reads NO SAMPLE LOADED in cyan.
    tick (editor);
    EXPECT_FALSE (play.isEnabled());
    EXPECT_EQ (play.getButtonText(), "PLAY");
    EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), colourCyan);
    EXPECT_EQ (status.findColour (juce::Label::textColourId), colourCyan);
    EXPECT_EQ (status.getText(), "NO SAMPLE LOADED");

    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("kick.wav");
    ASSERT_TRUE (writeTestWav (file));
    juce::String message;
    ASSERT_TRUE (h.processor.loadSample (file, message)) << message;
    h.processor.setSamplePlaying (true);

    // Loaded and playing: the button reads STOP in magenta, and the status shows the file name
    // upper-cased, also in magenta.
    tick (editor);
    EXPECT_TRUE (play.isEnabled());
    EXPECT_EQ (play.getButtonText(), "STOP");
    EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), colourMagenta);
    EXPECT_EQ (status.findColour (juce::Label::textColourId), colourMagenta);
    EXPECT_EQ (status.getText(), "KICK.WAV");

    // The preview ran out on the audio thread.
    QuillwarpProcessorTestAccess::setSamplePlayingFlag (h.processor, false);
    // Only the flag changed. The next tick shows PLAY in cyan again, and the button stays enabled
    // because the sample is still loaded.
    tick (editor);
    EXPECT_TRUE (play.isEnabled());
    EXPECT_EQ (play.getButtonText(), "PLAY");
    EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), colourCyan);
    EXPECT_EQ (status.findColour (juce::Label::textColourId), colourCyan);
}

TEST (EditorTimer, InAHostTheButtonShowsTheTransportAndStaysDisabled)
{
    EditorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = h.makeEditor();
    auto& play = Access::playButton (editor);
    auto& status = Access::statusLabel (editor);

    struct Case
    {
        bool hostPlaying;
        const char* text;
        juce::Colour button;
        juce::Colour statusColour;
    };

    // Stopped, playing, then stopped again, to show the display returns. The button is disabled in
    // every state and the status text never changes.
    const Case cases[] {
        { false, "PLAY IN DAW", colourViolet, juce::Colour (0x94f4ebffu) },
        { true, "DAW PLAYING", colourCyan, colourCyan },
        { false, "PLAY IN DAW", colourViolet, juce::Colour (0x94f4ebffu) },
    };

    for (const auto& c : cases)
    {
        QuillwarpProcessorTestAccess::setHostIsPlaying (h.processor, c.hostPlaying);
        tick (editor);

        EXPECT_EQ (play.getButtonText(), c.text);
        EXPECT_FALSE (play.isEnabled());
        EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), c.button);
        EXPECT_EQ (status.findColour (juce::Label::textColourId), c.statusColour);
        EXPECT_EQ (status.getText(), "HOST TRANSPORT CONTROLS PLAYBACK");
    }
}

//==============================================================================
TEST (EditorTimer, EnvelopesRiseAndFallAtTheirOwnRates)
{
    EditorHarness h;
    auto& editor = h.makeEditor();

    QuillwarpProcessorTestAccess::setRmsLevel (h.processor, 1.0f);
    QuillwarpProcessorTestAccess::setPeakLevel (h.processor, 1.0f);
    QuillwarpProcessorTestAccess::setActivityLevel (h.processor, 1.0f);

    // RMS rises by 55% of the remaining gap per tick: 0 to 0.55, then 0.55 + 0.45 x 0.55 = 0.7975,
    // then 0.908875. Peak and activity close 72% and 48% of their gaps.
    const float rmsRise[] { 0.55f, 0.7975f, 0.908875f };
    auto peak = 0.0, activity = 0.0;

    for (const auto expected : rmsRise)
    {
        tick (editor);
        peak += (1.0 - peak) * 0.72;
        activity += (1.0 - activity) * 0.48;

        EXPECT_NEAR (Access::rmsEnvelope (editor), expected, 1.0e-6);
        EXPECT_NEAR (Access::peakEnvelope (editor), peak, 1.0e-6);
        EXPECT_NEAR (Access::activityEnvelope (editor), activity, 1.0e-6);
    }

    // Envelopes are forced to 1 and inputs to 0, so the fall is measured from a known start.
    Access::rmsEnvelope (editor) = 1.0f;
    Access::peakEnvelope (editor) = 1.0f;
    Access::activityEnvelope (editor) = 1.0f;
    QuillwarpProcessorTestAccess::setRmsLevel (h.processor, 0.0f);
    QuillwarpProcessorTestAccess::setPeakLevel (h.processor, 0.0f);
    QuillwarpProcessorTestAccess::setActivityLevel (h.processor, 0.0f);

    // Falling uses slower rates: RMS keeps 88% per tick (0.88, 0.7744, 0.681472), peak loses 16%
    // and activity loses 10%.
    const float rmsFall[] { 0.88f, 0.7744f, 0.681472f };
    peak = activity = 1.0;

    for (const auto expected : rmsFall)
    {
        tick (editor);
        peak *= 1.0 - 0.16;
        activity *= 1.0 - 0.10;

        EXPECT_NEAR (Access::rmsEnvelope (editor), expected, 1.0e-6);
        EXPECT_NEAR (Access::peakEnvelope (editor), peak, 1.0e-6);
        EXPECT_NEAR (Access::activityEnvelope (editor), activity, 1.0e-6);
    }
}

TEST (EditorTimer, HistoryShiftsOneStepPerTickAndClampsTheNewestValue)
{
    EditorHarness h;
    auto& editor = h.makeEditor();
    auto& history = Access::signalHistory (editor);

    // Distinct values of i / 1000, so a shift by one slot is visible.
    for (size_t i = 0; i < history.size(); ++i)
        history[i] = (float) i / 1000.0f;

    QuillwarpProcessorTestAccess::setRmsLevel (h.processor, 1.0f);
    QuillwarpProcessorTestAccess::setPeakLevel (h.processor, 1.0f);
    QuillwarpProcessorTestAccess::setActivityLevel (h.processor, 1.0f);
    tick (editor);

    // After one tick, each of the first 95 slots holds what its right-hand neighbour held, and
    // slot 95 receives the new value.
    for (size_t i = 0; i < 95; ++i)
        ASSERT_FLOAT_EQ (history[i], (float) (i + 1) / 1000.0f) << i;

    // 0.72 x 0.3 + 0.55 x 0.55 + 0.48 x 0.4
    EXPECT_NEAR (history[95], 0.7105f, 1.0e-6f);

    // The weights add up to 1.25, so once the envelopes near 1 the weighted sum passes 1 and is
    // clamped to exactly 1.
    tick (editor, 20);
    EXPECT_EQ (history[95], 1.0f);
}

TEST (EditorTimer, SnapshotMovesTwentyTwoPercentOfTheWayEachStep)
{
    // clang-format off
    const char* ids[] { "input", "drive", "crush", "reduce", "ring", "ringFreq", "resonance",
                        "resFreq", "resDecay", "glitch", "division", "reverse", "delay", "delayTime",
                        "feedback", "tone", "spectralWave", "spectralRate", "chaos", "output", "mix" };
    // clang-format on

    EditorHarness h;

    // Each of the 21 parameters gets a distinct normalised value, listed in the snapshot's slot
    // order.
    for (size_t i = 0; i < std::size (ids); ++i)
        setNormalised (h.processor, ids[i], 0.05f + 0.045f * (float) i);

    auto& editor = h.makeEditor();
    auto& snapshot = Access::paramSnapshot (editor);

    std::vector<double> targets;
    for (const auto* id : ids)
        targets.push_back (h.processor.getApvts().getParameter (id)->getValue());

    // The constructor already took one step from zero.
    for (size_t i = 0; i < std::size (ids); ++i)
        EXPECT_NEAR (snapshot[i], targets[i] * 0.22, 1.0e-6) << ids[i];

    setNormalised (h.processor, "drive", 1.0f);
    const auto before = (double) snapshot[1];
    tick (editor);
    // One tick moves slot 1 (drive) 22% of the remaining way to 1. Slot 0 has now taken two steps
    // from zero, reaching 0.22 + 0.78 x 0.22 of its target.
    EXPECT_NEAR (snapshot[1], before + (1.0 - before) * 0.22, 1.0e-6);
    EXPECT_NEAR (snapshot[0], targets[0] * (0.22 + 0.78 * 0.22), 1.0e-6);
}

TEST (EditorTimer, InstabilityFromTheSnapshot)
{
    struct Case
    {
        const char* name;
        ParameterSnapshot snapshot;
        InstabilityValues expected;
    };

    // Slot 20 is mix: at 0 it zeroes every figure, and above 1 it is clamped to 1.
    auto halfWithHalfMix = filled (0.5f);
    auto allMaxNoMix = filled (1.0f);
    allMaxNoMix[20] = 0.0f;
    auto overfullMix = filled (0.5f);
    overfullMix[20] = 1.5f;

    // With every value at 0.5 the mean is 0.5:
    //   intensity 0.5 x 0.82 + 0.18 = 0.59
    //   motion    0.24 + 0.10 + 0.10 + 0.06 + 0.05 = 0.55
    //   energy    0.28 + 0.10 + 0.08 + 0.045 + 0.045 = 0.55
    //   fracture  0.26 + 0.08 + 0.09 + 0.055 + 0.055 = 0.54
    const Case cases[] {
        { "mix off", allMaxNoMix, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { "everything at maximum", filled (1.0f), { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        { "halves", halfWithHalfMix, { 0.5f, 0.295f, 0.275f, 0.275f, 0.27f } },
        { "mix clamped", overfullMix, { 1.0f, 0.59f, 0.55f, 0.55f, 0.54f } },
        { "silence", filled (0.0f), { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = computeInstability (c.snapshot);
        EXPECT_NEAR (v.totalEffect, c.expected.totalEffect, 1.0e-6f);
        EXPECT_NEAR (v.intensity, c.expected.intensity, 1.0e-6f);
        EXPECT_NEAR (v.motion, c.expected.motion, 1.0e-6f);
        EXPECT_NEAR (v.energy, c.expected.energy, 1.0e-6f);
        EXPECT_NEAR (v.fracture, c.expected.fracture, 1.0e-6f);
    }

    // Only "chaos" high: it alone lifts motion above the mean's share.
    auto chaos = filled (0.0f);
    chaos[18] = 1.0f;
    chaos[20] = 1.0f;
    const auto v = computeInstability (chaos);
    // Slot 18 is chaos. Motion gets the mean's 0.48 share plus 0.10 and 0.20, and energy gets the
    // mean's 0.56 share plus 0.10.
    EXPECT_NEAR (v.motion, 0.05f * 0.48f + 0.10f + 0.20f, 1.0e-6f);
    EXPECT_NEAR (v.energy, 0.05f * 0.56f + 0.10f, 1.0e-6f);
}

TEST (EditorTimer, PhaseStepsWithTempoBetweenItsBounds)
{
    struct Case
    {
        double effectiveBpm;
        float expectedStep;
    };

    // With the mix off only the 0.004 drift remains, scaled by the tempo (clamped to 0.25..2.5).
    const Case driftCases[] { { 120.0, 0.004f }, { 60.0, 0.002f }, { 180.0, 0.006f }, { 10.0, 0.001f }, { 1000.0, 0.01f } };

    // The scale is tempo over 120: 60 BPM gives 0.5 and a step of 0.002. 10 BPM would give 0.083
    // but clamps to 0.25, a step of 0.001; 1000 BPM clamps to 2.5, a step of 0.01.
    for (const auto& c : driftCases)
    {
        SCOPED_TRACE (c.effectiveBpm);
        EditorHarness h;
        setNormalised (h.processor, "mix", 0.0f);
        auto& editor = h.makeEditor();

        QuillwarpProcessorTestAccess::setEffectiveBpm (h.processor, c.effectiveBpm);
        QuillwarpProcessorTestAccess::setActivityLevel (h.processor, 1.0f);
        tick (editor);
        EXPECT_NEAR (Access::monitorPhase (editor), c.expectedStep, 1.0e-7f);
    }

    EditorHarness h;
    auto& editor = h.makeEditor();

    for (const auto* id : snapshotParameterIds)
        setNormalised (h.processor, id, 1.0f);

    // Snapshot and activity are forced to full, so the step is the largest possible. At 300 BPM
    // the scale is 2.5, giving 0.335, which is 0.134 per unit of scale.
    Access::paramSnapshot (editor).fill (1.0f);
    Access::activityEnvelope (editor) = 1.0f;
    QuillwarpProcessorTestAccess::setActivityLevel (h.processor, 1.0f);
    QuillwarpProcessorTestAccess::setEffectiveBpm (h.processor, 300.0);

    tick (editor);
    EXPECT_NEAR (Access::monitorPhase (editor), 0.335f, 1.0e-6f);

    // The phase wraps below one turn.
    Access::monitorPhase (editor) = 6.2f;
    tick (editor);
    // 6.2 + 0.335 passes 2π, so one full turn is subtracted.
    EXPECT_NEAR (Access::monitorPhase (editor), 6.2f + 0.335f - 6.2831855f, 1.0e-5f);
}
