/*
 * Declares the look-and-feel the editor holds as a member. The constructor only assigns colours;
 * all custom painting happens in the three overrides, which apply to a widget only while this
 * object is its look-and-feel.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's one look-and-feel: palette colours for the stock widgets, and its own painting
// of button bodies, the vertical fader and the rotary knobs.
class QuillwarpLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuillwarpLookAndFeel();
    ~QuillwarpLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    // Only the LinearVertical style is painted; for any other style the call draws nothing.
    void drawLinearSlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;

    // The tick scale spans exactly the slider's own rotary start and end angles.
    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillwarpLookAndFeel)
};
