/*
 * Checks the plugin editor built by EditorHarness: its program and tempo boxes, buttons, knobs,
 * child stacking, size limits and teardown, and what its actions send to the processor and host.
 * Each test builds a fresh harness, optionally for a given wrapper type, and sets processor state
 * before makeEditor wherever the constructor must pick that state up. Private members are reached
 * through the test access class. HostRecorder is attached to the processor around a single action
 * and records the gesture and set calls a host would receive, so a test can assert their exact
 * order or that there were none. WarningBoxCatcher swaps the editor's static warning-box hook for
 * its own lifetime, so a failed load can be inspected without showing a box.
 */
#include "tests/TemporaryFolder.h"
#include "tests/EditorTestAccess.h"

#include "editor/Palette.h"
#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

using Access = QuillwarpEditorTestAccess;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
// Walked by tests whose expectations differ between a standalone app and a hosted plugin;
// SCOPED_TRACE names the wrapper when a check fails.
constexpr Wrapper bothWrappers[] { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 };

// One row of the expected knob table: the parameter id, the label text the knob must contain, and
// the panel section index the knob is grouped under.
struct ExpectedKnob
{
    const char* id;
    const char* label;
    int section;
};

// The row order is the order in which the editor must create its knobs, because the knob test
// compares them index by index; inserting a row shifts every later expectation. Section numbers
// run from 0 to 3 and never go down the table.
constexpr ExpectedKnob expectedKnobs[] {
    // clang-format off
    { "input", "INPUT LEVEL", 0 },      { "drive", "DRIVE / SAT", 0 },    { "crush", "BIT DAMAGE", 0 },
    { "reduce", "SAMPLE DIV", 0 },      { "ring", "RING MIX", 0 },        { "ringFreq", "CARRIER HZ", 0 },
    { "resonance", "BODY MIX", 1 },     { "resFreq", "BODY PITCH", 1 },   { "resDecay", "BODY DECAY", 1 },
    { "glitch", "FRACTURE", 2 },        { "division", "TIME GRID", 2 },   { "reverse", "REVERSE %", 2 },
    { "chaos", "INSTABILITY", 2 },      { "delay", "ECHO MIX", 3 },       { "delayTime", "ECHO TIME", 3 },
    { "feedback", "FEEDBACK", 3 },      { "tone", "TONE FILTER", 3 },     { "spectralWave", "SPECTRAL WAVE", 3 },
    { "spectralRate", "WAVE RATE", 3 }, { "output", "OUTPUT LEVEL", 3 },
    // clang-format on
};

// Returns the first direct child that casts to ChildType, or nullptr if none does; grandchildren
// are not searched.
template <typename ChildType>
ChildType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ChildType*> (child))
            return typed;

    return nullptr;
}

// True when some direct child is a juce::Label whose text equals the given text exactly.
bool hasLabelWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return true;

    return false;
}

// Reads the parameter's plain, denormalised value through the atomic that the APVTS exposes for
// it.
float plainValue (QuillwarpAudioProcessor& processor, const char* id)
{
    return processor.getApvts().getRawParameterValue (id)->load();
}

// Sets a parameter from its 0..1 normalised value and notifies listeners, as a host automation
// write would. Both the editor's attachments and the processor therefore see the change.
void setNormalised (QuillwarpAudioProcessor& processor, const char* id, float value)
{
    processor.getApvts().getParameter (id)->setValueNotifyingHost (value);
}

// Records the parameter calls that a host would see, in order.
struct HostRecorder : juce::AudioProcessorListener
{
    // One recorded listener call. Equality compares the kind and the parameter index, so whole
    // sequences can be compared with EXPECT_EQ.
    struct Event
    {
        char kind; // 'b'egin, 's'et, 'e'nd
        int index;
        bool operator== (const Event& other) const { return kind == other.kind && index == other.index; }
    };

    // The new value is ignored; the tests check only which parameter changed and where that call
    // falls relative to gesture begin and end.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ({ 's', index }); }
    // Changes that are not about a parameter are not recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index }); }

    // Filled in call order for as long as the recorder is attached.
    std::vector<Event> events;
};

// Catches warning boxes instead of showing them, for as long as it lives.
struct WarningBoxCatcher
{
    // Saves the current hook before replacing it, so the destructor can put it back.
    WarningBoxCatcher()
        : previous (QuillwarpAudioProcessorEditor::showWarningBox)
    {
        // The replacement captures this, so the catcher must outlive every call made through the
        // hook. It stores the options instead of opening a box.
        QuillwarpAudioProcessorEditor::showWarningBox = [this] (const juce::MessageBoxOptions& options)
        { shown.push_back (options); };
    }

    ~WarningBoxCatcher() { QuillwarpAudioProcessorEditor::showWarningBox = previous; }

    std::function<void (const juce::MessageBoxOptions&)> previous;
    // Every box the editor asked to show, in order.
    std::vector<juce::MessageBoxOptions> shown;
};

} // namespace

//==============================================================================
TEST (EditorConstruction, ProgramBoxShowsCurrentProgramWithoutApplyingIt)
{
    EditorHarness h;
    // Program index 3 is set before the editor exists, and drive is moved off that program's
    // value, so applying the program during construction would show up.
    QuillwarpProcessorTestAccess::setCurrentProgramIndex (h.processor, 3);
    setNormalised (h.processor, "drive", 0.9f);

    // The recorder is attached only while the editor is built, so any parameter traffic caused by
    // construction alone lands in events.
    HostRecorder recorder;
    h.processor.addListener (&recorder);
    auto& editor = h.makeEditor();
    h.processor.removeListener (&recorder);

    auto& box = Access::presetBox (editor);
    // There are eight items with 1-based ids: item i has id i + 1 and the name of factory preset
    // i.
    ASSERT_EQ (box.getNumItems(), 8);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), juce::String (factoryPresets[(size_t) i].name));
    }

    // Selected id 4 means program index 3 is shown. No events, drive still at 0.9 and an unchanged
    // program together prove that nothing was applied.
    EXPECT_EQ (box.getSelectedId(), 4);
    EXPECT_EQ (box.getText(), juce::String (factoryPresets[3].name));
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FLOAT_EQ (h.processor.getApvts().getParameter ("drive")->getValue(), 0.9f);
    EXPECT_EQ (h.processor.getCurrentProgram(), 3);
}

TEST (EditorConstruction, TempoBoxFollowsTempoSourceBothWays)
{
    EditorHarness h;
    // Choice 8 of tempoSource is set in normalised form before the editor is built. Box ids are
    // the choice plus one, so id 9 ("128 BPM") is expected.
    setNormalised (h.processor, "tempoSource", h.processor.getApvts().getParameterRange ("tempoSource").convertTo0to1 (8.0f));
    auto& editor = h.makeEditor();
    auto& box = Access::tempoBox (editor);

    // clang-format off
    const char* items[] { "PROJECT", "60 BPM", "70 BPM", "80 BPM", "90 BPM", "100 BPM",
                          "110 BPM", "120 BPM", "128 BPM", "140 BPM", "160 BPM", "180 BPM" };
    // clang-format on
    ASSERT_EQ (box.getNumItems(), 12);

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), items[i]);
    }

    EXPECT_EQ (box.getSelectedId(), 9);
    EXPECT_EQ (box.getText(), "128 BPM");

    // Box to parameter: id 1 (PROJECT) sets the plain choice back to 0.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (h.processor, "tempoSource"), 0.0f);

    // Parameter to box: choice 4 shows as id 5 ("90 BPM") without the box being touched.
    setNormalised (h.processor, "tempoSource", h.processor.getApvts().getParameterRange ("tempoSource").convertTo0to1 (4.0f));
    EXPECT_EQ (box.getSelectedId(), 5);
}

TEST (EditorConstruction, ButtonsFollowTheWrapperRules)
{
    for (const auto type : bothWrappers)
    {
        SCOPED_TRACE (type);
        EditorHarness h (type);
        auto& editor = h.makeEditor();
        // LOAD SAMPLE is visible, and PLAY is enabled, only in the standalone wrapper. In a host,
        // PLAY stays visible but disabled, with a tooltip that points to the DAW transport.
        const auto standalone = type == juce::AudioProcessor::wrapperType_Standalone;

        auto& mutate = Access::mutateButton (editor);
        auto& load = Access::loadSampleButton (editor);
        auto& play = Access::playButton (editor);

        EXPECT_EQ (mutate.getButtonText(), "MUTATE");
        EXPECT_TRUE (mutate.isVisible());
        EXPECT_TRUE (mutate.isEnabled());
        EXPECT_EQ (mutate.findColour (juce::TextButton::buttonColourId), colourViolet);
        EXPECT_EQ (mutate.findColour (juce::TextButton::textColourOffId), colourBackground);

        EXPECT_EQ (load.getButtonText(), "LOAD SAMPLE");
        EXPECT_EQ (load.getParentComponent(), &editor);
        EXPECT_EQ (load.isVisible(), standalone);
        EXPECT_EQ (load.findColour (juce::TextButton::buttonColourId), colourMagenta);

        EXPECT_EQ (play.getButtonText(), "PLAY");
        EXPECT_TRUE (play.isVisible());
        EXPECT_EQ (play.isEnabled(), standalone);
        EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), colourCyan);
        EXPECT_EQ (play.getTooltip(), standalone ? "Play or stop the loaded sample" : "Use the DAW transport to start playback");

        // The status line starts empty because no timer tick has run yet.
        auto& status = Access::statusLabel (editor);
        EXPECT_TRUE (status.getText().isEmpty());
        EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (0xd112e5edu));
        EXPECT_EQ (status.getJustificationType(), juce::Justification::centredRight);
        EXPECT_FLOAT_EQ (status.getFont().getHeight(), 9.5f);
        EXPECT_TRUE (status.getFont().isBold());
    }
}

TEST (EditorConstruction, TwentyKnobsInTableOrderBoundToTheirParameters)
{
    EditorHarness h;

    // A distinct position per parameter, so a knob on the wrong parameter shows a wrong value.
    for (size_t i = 0; i < std::size (expectedKnobs); ++i)
        setNormalised (h.processor, expectedKnobs[i].id, 0.1f + 0.04f * (float) i);

    auto& editor = h.makeEditor();
    auto& knobs = Access::knobs (editor);
    const auto& sections = Access::knobSections (editor);

    // There must be one knob per table row plus a parallel vector of section indices; a size
    // mismatch stops the test before any indexing.
    ASSERT_EQ (knobs.size(), std::size (expectedKnobs));
    ASSERT_EQ (sections.size(), knobs.size());

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        SCOPED_TRACE (expectedKnobs[i].id);
        EXPECT_EQ (sections[i], expectedKnobs[i].section);
        EXPECT_TRUE (knobs[i]->isVisible());
        EXPECT_TRUE (hasLabelWithText (*knobs[i], expectedKnobs[i].label));

        // Each knob is a composite component. Its first Slider child must show the plain value of
        // its own parameter to within 1e-3.
        auto* slider = findChild<juce::Slider> (*knobs[i]);
        ASSERT_NE (slider, nullptr);
        EXPECT_NEAR (slider->getValue(), plainValue (h.processor, expectedKnobs[i].id), 1.0e-3);
    }

    // The fader is reached through a pointer-like handle and must exist and be visible.
    ASSERT_NE (Access::effectFader (editor), nullptr);
    EXPECT_TRUE (Access::effectFader (editor)->isVisible());

    // Children stand in creation order, the fader in front of every knob.
    const auto& children = editor.getChildren();
    EXPECT_LT (children.indexOf (&Access::presetBox (editor)), children.indexOf (&Access::statusLabel (editor)));
    EXPECT_LT (children.indexOf (Access::knobs (editor).back().get()), children.indexOf (Access::effectFader (editor).get()));

    // The whole stacking: at the smallest size the last knob of the middle panel overhangs the
    // footer, so it must stand in front of the status line. JUCE keeps its resizer corner on top.
    // clang-format off
    std::vector<juce::Component*> expectedOrder { &Access::presetBox (editor), &Access::tempoBox (editor),
                                                  &Access::mutateButton (editor), &Access::loadSampleButton (editor),
                                                  &Access::playButton (editor), &Access::statusLabel (editor) };
    // clang-format on
    for (auto& knob : knobs)
        expectedOrder.push_back (knob.get());
    expectedOrder.push_back (Access::effectFader (editor).get());

    // The list may be short by exactly one child, and the next check requires that child to be the
    // last one. std::equal then compares the rest from the front.
    ASSERT_EQ (children.size(), (int) expectedOrder.size() + 1);
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (children.getLast()), nullptr);
    EXPECT_TRUE (std::equal (expectedOrder.begin(), expectedOrder.end(), children.begin()));
}

TEST (EditorConstruction, StartsAt1180By720WithinItsResizeLimitsAndTicksEvery33Ms)
{
    EditorHarness h;
    auto& editor = h.makeEditor();

    // Initial size is 1180 by 720. The editor and its preset box both use the editor's own
    // look-and-feel, and the timer ticks every 33 ms, about thirty times a second.
    EXPECT_EQ (editor.getWidth(), 1180);
    EXPECT_EQ (editor.getHeight(), 720);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (&editor.getLookAndFeel(), &Access::lookAndFeel (editor));
    EXPECT_EQ (&Access::presetBox (editor).getLookAndFeel(), &Access::lookAndFeel (editor));
    EXPECT_TRUE (Access::isTimerRunning (editor));
    EXPECT_EQ (Access::timerInterval (editor), 33);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // Requests far below and far above the limits are clamped to 1000 x 620 and 1540 x 940. The
    // four false flags mean that no edge is being dragged.
    constrainer->setBoundsForComponent (&editor, { 0, 0, 400, 300 }, false, false, false, false);
    EXPECT_EQ (editor.getWidth(), 1000);
    EXPECT_EQ (editor.getHeight(), 620);

    constrainer->setBoundsForComponent (&editor, { 0, 0, 4000, 3000 }, false, false, false, false);
    EXPECT_EQ (editor.getWidth(), 1540);
    EXPECT_EQ (editor.getHeight(), 940);
}

TEST (EditorConstruction, DestructionLetsGoOfTheLookAndFeelBeforeItGoes)
{
    // A child that notes which look-and-feel it inherits whenever that changes.
    struct Probe : juce::Component
    {
        // Runs whenever a look-and-feel change reaches the probe and records the object in effect
        // at that moment.
        void lookAndFeelChanged() override { lastSeen = &getLookAndFeel(); }

        juce::LookAndFeel* lastSeen = nullptr;
    };

    EditorHarness h;
    auto& editor = h.makeEditor();
    const auto* own = &Access::lookAndFeel (editor);

    Probe probe;
    // Added without being made visible; it inherits the editor's look-and-feel through its parent.
    editor.addChildComponent (probe);
    probe.sendLookAndFeelChange();
    ASSERT_EQ (probe.lastSeen, own);

    // After the editor is destroyed, the probe must have been told of a different look-and-feel
    // and must be detached, so no child is left referring to the destroyed one.
    h.editor.reset();

    EXPECT_NE (probe.lastSeen, own);
    EXPECT_EQ (probe.getParentComponent(), nullptr);
}

//==============================================================================
TEST (EditorActions, PickingAProgramAppliesItsValuesEachInItsOwnGesture)
{
    EditorHarness h;
    auto& editor = h.makeEditor();

    HostRecorder recorder;
    h.processor.addListener (&recorder);
    // Id 3 in the box is program index 2.
    Access::presetBox (editor).setSelectedId (3, juce::sendNotificationSync);
    h.processor.removeListener (&recorder);

    EXPECT_EQ (h.processor.getCurrentProgram(), 2);

    std::vector<HostRecorder::Event> expected;

    // For each value stored in preset 2, the parameter must hold the snapped legal value in
    // normalised form. The expected host sequence gets begin, set and end for that parameter
    // before the next parameter starts.
    for (const auto& [id, value] : factoryPresets[2].values)
    {
        auto* parameter = h.processor.getApvts().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (parameter->getValue(), range.convertTo0to1 (range.snapToLegalValue (value))) << id;

        const auto index = parameter->getParameterIndex();
        expected.insert (expected.end(), { { 'b', index }, { 's', index }, { 'e', index } });
    }

    // Exact equality also rules out extra parameters, merged gestures or a different order.
    EXPECT_EQ (recorder.events, expected);
}

TEST (EditorActions, RepickingTheShownProgramAppliesNothingUntilAnotherIsPickedFirst)
{
    EditorHarness h;
    auto& editor = h.makeEditor();
    auto& box = Access::presetBox (editor);

    // Drive is moved off program 0's value while program 0 is still shown.
    setNormalised (h.processor, "drive", 0.95f);

    HostRecorder recorder;
    h.processor.addListener (&recorder);
    // Selecting the id that is already shown produces no host traffic and leaves drive at 0.95.
    box.setSelectedId (1, juce::sendNotificationSync);
    h.processor.removeListener (&recorder);

    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FLOAT_EQ (h.processor.getApvts().getParameter ("drive")->getValue(), 0.95f);

    // Going to id 2 and back to id 1 reapplies program 0, whose drive is 8 in plain units.
    box.setSelectedId (2, juce::sendNotificationSync);
    box.setSelectedId (1, juce::sendNotificationSync);

    EXPECT_EQ (h.processor.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (plainValue (h.processor, "drive"), 8.0f);
}

TEST (EditorActions, MutateShowsTheProcessorsProgramWithoutApplyingIt)
{
    EditorHarness h;
    auto& editor = h.makeEditor();
    auto& box = Access::presetBox (editor);

    // A host changed the program behind the editor's back.
    h.processor.setCurrentProgram (5);
    // setCurrentProgram alone does not update the box, which still shows id 1.
    ASSERT_EQ (box.getSelectedId(), 1);

    auto boxChanges = 0;
    auto original = box.onChange;
    // Wraps the box's change handler so its calls are counted while its behaviour is kept.
    box.onChange = [&]
    { ++boxChanges; original(); };

    // MUTATE resyncs the box to the processor's program 5 (id 6) without firing onChange and
    // without changing the program.
    Access::mutateButton (editor).onClick();

    EXPECT_EQ (box.getSelectedId(), 6);
    EXPECT_EQ (boxChanges, 0);
    EXPECT_EQ (h.processor.getCurrentProgram(), 5);

    // The box now shows program 6, so picking it again applies nothing.
    box.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (boxChanges, 0);
}

TEST (EditorActions, PlayTogglesThePreviewOnlyInTheStandaloneWrapper)
{
    {
        EditorHarness h (juce::AudioProcessor::wrapperType_VST3);
        auto& editor = h.makeEditor();

        // Whatever the flag says, a host's editor leaves it alone.
        QuillwarpProcessorTestAccess::setSamplePlayingFlag (h.processor, true);
        Access::playButton (editor).onClick();
        EXPECT_TRUE (h.processor.isSamplePlaying());
    }

    {
        EditorHarness h;
        auto& editor = h.makeEditor();

        // Standalone with no sample loaded: the click does not start playback.
        Access::playButton (editor).onClick();
        EXPECT_FALSE (h.processor.isSamplePlaying()) << "nothing to play without a sample";

        TemporaryFolder temp;
        const auto file = temp.folder.getChildFile ("kick.wav");
        ASSERT_TRUE (writeTestWav (file));
        juce::String message;
        ASSERT_TRUE (h.processor.loadSample (file, message)) << message;

        // With a sample loaded, one click starts playback from position 0 and a second click stops
        // it.
        Access::playButton (editor).onClick();
        EXPECT_TRUE (h.processor.isSamplePlaying());
        EXPECT_EQ (QuillwarpProcessorTestAccess::playPosition (h.processor), 0.0);

        Access::playButton (editor).onClick();
        EXPECT_FALSE (h.processor.isSamplePlaying());
    }
}

TEST (EditorActions, AFailedLoadShowsTheProcessorsMessageInOneWarningBox)
{
    TemporaryFolder temp;
    const auto goodFile = temp.folder.getChildFile ("kick.wav");
    ASSERT_TRUE (writeTestWav (goodFile));

    EditorHarness h;
    auto& editor = h.makeEditor();
    // The catcher is declared after the harness, so it is destroyed first and restores the hook
    // while the editor still exists.
    WarningBoxCatcher catcher;

    // A sample already playing must survive a failed load.
    juce::String message;
    ASSERT_TRUE (h.processor.loadSample (goodFile, message)) << message;
    h.processor.setSamplePlaying (true);

    // The static entry point receives the editor as a pointer. A file that does not exist must
    // produce exactly one warning box that carries the processor's message, belongs to the editor
    // and has a single OK button.
    QuillwarpAudioProcessorEditor::onSampleChosen (&editor, temp.folder.getChildFile ("missing.wav"));

    ASSERT_EQ (catcher.shown.size(), 1u);
    const auto& box = catcher.shown.front();
    EXPECT_EQ (box.getTitle(), "Could not load sample");
    EXPECT_EQ (box.getMessage(), "The selected sample does not exist.");
    EXPECT_EQ (box.getIconType(), juce::MessageBoxIconType::WarningIcon);
    ASSERT_EQ (box.getNumButtons(), 1);
    EXPECT_EQ (box.getButtonText (0), "OK");
    EXPECT_EQ (box.getAssociatedComponent(), &editor);
    // The earlier sample stays loaded and keeps playing.
    EXPECT_EQ (h.processor.getLoadedSampleName(), "kick.wav");
    EXPECT_TRUE (h.processor.isSamplePlaying());
}

TEST (EditorActions, ACancelledChooserOrAVanishedEditorDoesNothing)
{
    TemporaryFolder temp;
    const auto goodFile = temp.folder.getChildFile ("kick.wav");
    ASSERT_TRUE (writeTestWav (goodFile));
    const auto missing = temp.folder.getChildFile ("missing.wav");

    EditorHarness h;
    auto& editor = h.makeEditor();
    WarningBoxCatcher catcher;

    // An empty File must produce no box and load nothing.
    QuillwarpAudioProcessorEditor::onSampleChosen (&editor, juce::File());
    EXPECT_TRUE (catcher.shown.empty());
    EXPECT_FALSE (h.processor.hasLoadedSample());

    // The SafePointer becomes null when the editor is deleted. Both later calls therefore get a
    // null editor and must neither warn nor load, even for a readable file.
    juce::Component::SafePointer<QuillwarpAudioProcessorEditor> pending (&editor);
    h.editor.reset();

    QuillwarpAudioProcessorEditor::onSampleChosen (pending, missing);
    QuillwarpAudioProcessorEditor::onSampleChosen (pending, goodFile);
    EXPECT_TRUE (catcher.shown.empty());
    EXPECT_FALSE (h.processor.hasLoadedSample());
}

TEST (EditorActions, AChosenFileIsLoadedIntoTheProcessor)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("kick.wav");
    ASSERT_TRUE (writeTestWav (file));

    EditorHarness h;
    auto& editor = h.makeEditor();
    WarningBoxCatcher catcher;

    // A readable file loads without any warning, and the loaded name is the bare file name.
    QuillwarpAudioProcessorEditor::onSampleChosen (&editor, file);

    EXPECT_TRUE (catcher.shown.empty());
    EXPECT_TRUE (h.processor.hasLoadedSample());
    EXPECT_EQ (h.processor.getLoadedSampleName(), "kick.wav");
}
