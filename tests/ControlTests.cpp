/*
 * Tests the editor's knob and fader controls: their read-out text, how they follow parameter
 * changes, reset to default on double-click or Alt-click, layout in whole pixels, the fader's
 * painted panel, and dropping the look-and-feel on teardown. A fixture holds a processor and a
 * look-and-feel, and each control is built against the processor's parameter state. Parameters
 * changed through setPlain show in a control's labels and slider as soon as the test reads them,
 * with no message loop running. ControlTestAccess reaches the slider and labels inside either
 * control type.
 */
#include "editor/MasterEffectFader.h"
#include "editor/Palette.h"
#include "editor/ParameterKnob.h"
#include "editor/QuillwarpLookAndFeel.h"
#include "processor/QuillwarpAudioProcessor.h"
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <memory>

// Reaches the controls' children, which the editor never needs to see.
struct ControlTestAccess
{
    // One template per child serves both control types, because each names its slider and labels
    // the same way.
    template <typename Control>
    static juce::Slider& slider (Control& control)
    {
        return control.slider;
    }

    template <typename Control>
    static juce::Label& nameLabel (Control& control)
    {
        return control.nameLabel;
    }

    template <typename Control>
    static juce::Label& valueLabel (Control& control)
    {
        return control.valueLabel;
    }
};

namespace
{
using Access = ControlTestAccess;

class ControlTest : public ::testing::Test
{
protected:
    void setPlainValue (const juce::String& id, float value) { setPlain (processor, id, value); }

    // Converts the parameter's normalised value into its plain range, so checks can compare
    // against layout values such as 22 for feedback's default. The ID must exist in the state.
    float plainValue (const juce::String& id) const
    {
        const auto* parameter = processor.getApvts().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    QuillwarpAudioProcessor processor;
    QuillwarpLookAndFeel lookAndFeel;
};

// Builds a mouse event at the component's centre, with the component as both target and originator
// and the given click count. The down time equals the event time and the final false marks it as
// not dragged, so a down/up pair counts as a click.
juce::MouseEvent clickOn (juce::Component& component, juce::ModifierKeys modifiers, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             component.getLocalBounds().getCentre().toFloat(),
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             component.getLocalBounds().getCentre().toFloat(),
             now,
             clicks,
             false };
}

TEST_F (ControlTest, KnobReadOutShowsTheParameterTextFromConstruction)
{
    // The defaults' texts as the parameter layout defines them.
    const std::pair<const char*, const char*> cases[] {
        { "input", "0.00" },
        { "drive", "8.0%" },
        { "reduce", "1" },
        { "ringFreq", "220.00" },
        { "division", "1/16" },
        { "delayTime", "180.0" },
        { "tone", "14500" },
        { "spectralRate", "0.40" },
    };

    for (const auto& [id, text] : cases)
    {
        // The read-out is filled in by the constructor, with no parameter change needed first.
        ParameterKnob knob (processor.getApvts(), id, "label", lookAndFeel);
        EXPECT_EQ (Access::valueLabel (knob).getText(), text) << id;
    }

    // A value moved before the knob exists shows at once too.
    setPlainValue ("resDecay", 61.3f);
    ParameterKnob knob (processor.getApvts(), "resDecay", "BODY DECAY", lookAndFeel);
    EXPECT_EQ (Access::valueLabel (knob).getText(), "61.3%");
}

TEST_F (ControlTest, KnobReadOutFollowsChangesMadeElsewhere)
{
    ParameterKnob drive (processor.getApvts(), "drive", "DRIVE / SAT", lookAndFeel);
    ParameterKnob division (processor.getApvts(), "division", "TIME GRID", lookAndFeel);

    // Both labels are checked right after the change, so the controls must update synchronously.
    // Division 4 reads "1/64", while the default 2 reads "1/16".
    setPlainValue ("drive", 42.5f);
    setPlainValue ("division", 4.0f);

    EXPECT_EQ (Access::valueLabel (drive).getText(), "42.5%");
    EXPECT_EQ (Access::valueLabel (division).getText(), "1/64");
    // The slider holds the plain value 42.5, not the normalised one.
    EXPECT_DOUBLE_EQ (Access::slider (drive).getValue(), 42.5);
}

TEST_F (ControlTest, DoubleClickOrAltClickReturnsToTheDefault)
{
    ParameterKnob knob (processor.getApvts(), "feedback", "FEEDBACK", lookAndFeel);
    MasterEffectFader fader (processor.getApvts(), lookAndFeel);
    // Sized so that each click's centre point falls inside the slider.
    knob.setSize (282, 58);
    fader.setSize (82, 300);

    auto& knobSlider = Access::slider (knob);
    auto& faderSlider = Access::slider (fader);

    setPlainValue ("feedback", 70.0f);
    setPlainValue ("mix", 33.3f);
    // Each double-click returns its parameter to the default: 22 for feedback and 100 for mix.
    knobSlider.mouseDoubleClick (clickOn (knobSlider, {}, 2));
    faderSlider.mouseDoubleClick (clickOn (faderSlider, {}, 2));

    EXPECT_FLOAT_EQ (plainValue ("feedback"), 22.0f);
    EXPECT_EQ (Access::valueLabel (knob).getText(), "22.0%");
    EXPECT_FLOAT_EQ (plainValue ("mix"), 100.0f);
    EXPECT_EQ (Access::valueLabel (fader).getText(), "100.0%");

    // A single click with Alt does the same; a plain click does not.
    setPlainValue ("feedback", 70.0f);
    // A plain press and release at the same point leaves the value at 70.
    knobSlider.mouseDown (clickOn (knobSlider, {}, 1));
    knobSlider.mouseUp (clickOn (knobSlider, {}, 1));
    EXPECT_FLOAT_EQ (plainValue ("feedback"), 70.0f);

    // The press carries Alt with the left button; the release carries Alt alone, as the button is
    // already up.
    knobSlider.mouseDown (clickOn (knobSlider, juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier, 1));
    knobSlider.mouseUp (clickOn (knobSlider, juce::ModifierKeys::altModifier, 1));
    EXPECT_FLOAT_EQ (plainValue ("feedback"), 22.0f);
    EXPECT_EQ (Access::valueLabel (knob).getText(), "22.0%");

    setPlainValue ("mix", 12.0f);
    faderSlider.mouseDown (clickOn (faderSlider, juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier, 1));
    faderSlider.mouseUp (clickOn (faderSlider, juce::ModifierKeys::altModifier, 1));
    EXPECT_FLOAT_EQ (plainValue ("mix"), 100.0f);
}

TEST_F (ControlTest, KnobNameIsUpperCasedAndRequiresNoParameter)
{
    // The given name is shown upper-cased.
    ParameterKnob knob (processor.getApvts(), "resFreq", "Body pitch", lookAndFeel);
    EXPECT_EQ (Access::nameLabel (knob).getText(), "BODY PITCH");

    // An ID the state lacks: the knob is built all the same, bound to nothing, with the slider's
    // own number text and no return value.
    ParameterKnob stray (processor.getApvts(), "notAParameter", "stray", lookAndFeel);
    EXPECT_EQ (Access::nameLabel (stray).getText(), "STRAY");
    EXPECT_FALSE (Access::slider (stray).isDoubleClickReturnEnabled());
    // The check compares against a stock slider's own text for 0, so it does not depend on how a
    // slider formats numbers.
    EXPECT_EQ (Access::valueLabel (stray).getText(), juce::Slider().getTextFromValue (0.0));

    // A synchronous notification lets the read-out follow at once.
    Access::slider (stray).setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (Access::valueLabel (stray).getText(), juce::Slider().getTextFromValue (7.0));
}

TEST_F (ControlTest, FaderReadOutAlwaysHasOneDecimal)
{
    MasterEffectFader fader (processor.getApvts(), lookAndFeel);
    EXPECT_EQ (Access::nameLabel (fader).getText(), "TOTAL EFFECT");
    EXPECT_EQ (Access::valueLabel (fader).getText(), "100.0%");

    // Whole values still show one decimal, so 8 reads "8.0%".
    const std::pair<float, const char*> cases[] { { 0.0f, "0.0%" }, { 8.0f, "8.0%" }, { 57.3f, "57.3%" }, { 100.0f, "100.0%" } };

    for (const auto& [value, text] : cases)
    {
        setPlainValue ("mix", value);
        EXPECT_EQ (Access::valueLabel (fader).getText(), text);
    }
}

//==============================================================================
struct KnobLayout
{
    int width, height;
    juce::Rectangle<int> slider, name, value;
};

TEST_F (ControlTest, KnobLayoutInWholePixels)
{
    // In every case the box's top is 3 + (max(0, height - 6) - 58) / 2. For example, 100 gives 3 +
    // 36 / 2 = 21, and 0 gives 3 - 29 = -26.
    const KnobLayout cases[] {
        { 282, 58, { 6, 0, 58, 58 }, { 72, 3, 201, 24 }, { 72, 29, 201, 19 } },
        // The box's negative half offset truncates toward zero: 3 + (55 - 58) / 2 = 2.
        { 282, 61, { 6, 2, 58, 58 }, { 72, 3, 201, 24 }, { 72, 29, 201, 19 } },
        { 282, 100, { 6, 21, 58, 58 }, { 72, 3, 201, 24 }, { 72, 29, 201, 19 } },
        // Working width 73: nothing left for the labels.
        { 81, 58, { 6, 0, 58, 58 }, { 72, 3, 0, 24 }, { 72, 29, 0, 19 } },
        // Narrower than the column: the box keeps its size and overhangs.
        { 40, 20, { -9, -19, 58, 58 }, { 36, 3, 0, 14 }, { 36, 19, 0, 0 } },
        { 0, 0, { -25, -26, 58, 58 }, { 4, 3, 0, 0 }, { 4, 5, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        ParameterKnob knob (processor.getApvts(), "drive", "DRIVE / SAT", lookAndFeel);
        // A knob starts at 0 x 0, so resizing to 300 first makes every case, including 0 x 0, a
        // real size change that lays the children out.
        knob.setSize (300, 300);
        knob.setSize (c.width, c.height);

        EXPECT_EQ (Access::slider (knob).getBounds(), c.slider);
        EXPECT_EQ (Access::nameLabel (knob).getBounds(), c.name);
        EXPECT_EQ (Access::valueLabel (knob).getBounds(), c.value);
    }
}

TEST_F (ControlTest, FaderLayoutInWholePixels)
{
    // The name, slider and read-out widths are width - 10, width - 14 and width - 20, each clamped
    // at zero; for example, width 14 gives 4, 0 and 0.
    const KnobLayout cases[] {
        { 82, 300, { 7, 31, 68, 236 }, { 5, 6, 72, 23 }, { 10, 271, 62, 21 } },
        { 10, 300, { 7, 31, 0, 236 }, { 5, 6, 0, 23 }, { 10, 271, 0, 21 } },
        { 14, 300, { 7, 31, 0, 236 }, { 5, 6, 4, 23 }, { 10, 271, 0, 21 } },
        { 82, 12, { 7, 8, 68, 0 }, { 5, 6, 72, 0 }, { 10, 8, 62, 0 } },
        // Too short for the whole strip: the read-out takes what is left under the name.
        { 82, 50, { 7, 31, 68, 0 }, { 5, 6, 72, 23 }, { 10, 31, 62, 11 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        MasterEffectFader fader (processor.getApvts(), lookAndFeel);
        // A resize to 300 first ensures the case size is an actual change.
        fader.setSize (300, 300);
        fader.setSize (c.width, c.height);

        EXPECT_EQ (Access::slider (fader).getBounds(), c.slider);
        EXPECT_EQ (Access::nameLabel (fader).getBounds(), c.name);
        EXPECT_EQ (Access::valueLabel (fader).getBounds(), c.value);
    }
}

TEST_F (ControlTest, FaderPaintsATranslucentPanel)
{
    MasterEffectFader fader (processor.getApvts(), lookAndFeel);
    fader.setSize (82, 300);

    // The image starts cleared, so any pixel the panel does not paint keeps alpha 0, which the
    // corner check relies on.
    juce::Image image (juce::Image::ARGB, 82, 300, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        fader.paint (g);
    }

    // Alpha 0.2 comes out as 51 of 255.
    const auto fill = colourBackground.withAlpha (0.2f);

    // The centre pixel shows the fill alone.
    EXPECT_EQ (image.getPixelAt (41, 150).getPixelARGB().getNativeARGB(), fill.getPixelARGB().getNativeARGB());
    // The outline's pixel lies over the panel's fill: 107 over 51.
    EXPECT_NEAR (image.getPixelAt (0, 150).getAlpha(), juce::roundToInt (107.0f + 51.0f * (1.0f - 107.0f / 255.0f)), 1);
    EXPECT_NEAR (image.getPixelAt (81, 150).getAlpha(), image.getPixelAt (0, 150).getAlpha(), 1);
    // Its colour is the outline's, not the fill's.
    EXPECT_GT (image.getPixelAt (41, 0).getRed(), fill.getRed() + 40);
    // The corner is rounded off.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

//==============================================================================
// Sees, from inside the slider, which look-and-feel it has when its control is destroyed.
struct LookAndFeelProbe : public juce::Component
{
    void lookAndFeelChanged() override { lastSeen = &getLookAndFeel(); }

    juce::LookAndFeel* lastSeen = nullptr;
};

TEST_F (ControlTest, ControlsDropTheLookAndFeelBeforeTheirSliderGoes)
{
    // The probes are declared before the controls so they outlive them and can be read afterwards.
    LookAndFeelProbe knobProbe, faderProbe;

    {
        auto knob = std::make_unique<ParameterKnob> (processor.getApvts(), "tone", "TONE FILTER", lookAndFeel);
        auto fader = std::make_unique<MasterEffectFader> (processor.getApvts(), lookAndFeel);

        EXPECT_EQ (&Access::slider (*knob).getLookAndFeel(), &lookAndFeel);
        EXPECT_EQ (&Access::slider (*fader).getLookAndFeel(), &lookAndFeel);

        Access::slider (*knob).addChildComponent (knobProbe);
        Access::slider (*fader).addChildComponent (faderProbe);
        // Forces a first callback so lastSeen starts out as the shared look-and-feel.
        knobProbe.sendLookAndFeelChange();
        faderProbe.sendLookAndFeelChange();
        ASSERT_EQ (knobProbe.lastSeen, &lookAndFeel);
        ASSERT_EQ (faderProbe.lastSeen, &lookAndFeel);
    }

    // After teardown the probe has seen a change away from the shared look-and-feel, which shows
    // the slider dropped it while the probe was still its child.
    EXPECT_NE (knobProbe.lastSeen, &lookAndFeel);
    EXPECT_NE (faderProbe.lastSeen, &lookAndFeel);
    // The slider's destruction detaches the probe from it.
    EXPECT_EQ (knobProbe.getParentComponent(), nullptr);
}
} // namespace
