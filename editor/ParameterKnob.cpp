/*
 * Builds one knob row: a fixed-size rotary slider bound to a parameter, with its upper-cased name
 * and value text in a column to its right. The slider's value-change callback keeps the value text
 * current. The look-and-feel is shared with other controls, so the destructor detaches it again.
 */
#include "editor/ParameterKnob.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "editor/SliderBinding.h"

ParameterKnob::ParameterKnob (juce::AudioProcessorValueTreeState& state,
                              const juce::String& parameterID,
                              const juce::String& labelText,
                              QuillwarpLookAndFeel& sharedLookAndFeel)
{
    slider.setLookAndFeel (&sharedLookAndFeel);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setScrollWheelEnabled (true);
    addAndMakeVisible (slider);

    nameLabel.setText (labelText.toUpperCase(), juce::dontSendNotification);
    nameLabel.setFont (makeEditorFont ("Bold", 10.5f));
    nameLabel.setColour (juce::Label::textColourId, colourText.withAlpha (0.88f));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (nameLabel);

    valueLabel.setFont (makeEditorFont ("Regular", 10.0f));
    valueLabel.setColour (juce::Label::textColourId, colourCyan);
    valueLabel.setColour (juce::Label::backgroundColourId, colourBackground.withAlpha (0.8f));
    valueLabel.setColour (juce::Label::outlineColourId, colourOutline.withAlpha (0.55f));
    valueLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (valueLabel);

    attachment = bindSliderToParameter (state, parameterID, slider);

    slider.onValueChange = [this]
    { updateValueLabel(); };
    // The callback is set after binding, so the label is filled once by hand for the value already
    // on the slider.
    updateValueLabel();
}

ParameterKnob::~ParameterKnob()
{
    slider.setLookAndFeel (nullptr);
}

void ParameterKnob::resized()
{
    constexpr auto knobColumnWidth = 62;
    constexpr auto knobSize = 58;

    const auto areaWidth = juce::jmax (0, getWidth() - 8);
    const auto areaHeight = juce::jmax (0, getHeight() - 6);

    // The dial keeps its size in a narrow column and overhangs it rather than shrinking.
    const auto knobWidth = juce::jmin (knobColumnWidth, areaWidth);
    // At 200 by 70 the dial sits 58 px square at (6, 6); at width 50 the column is 42 wide and the
    // dial starts at x -4.
    slider.setBounds (4 + (knobWidth - knobSize) / 2, 3 + (areaHeight - knobSize) / 2, knobSize, knobSize);

    // When the column is narrower than the knob, the gap and label width both drop to 0 rather
    // than going negative.
    const auto gap = juce::jmin (6, areaWidth - knobWidth);
    const auto labelX = 4 + knobWidth + gap;
    // Subtracts a 5 px right margin; at width 200 the labels start at x 72 and are 119 wide.
    const auto labelWidth = juce::jmax (0, areaWidth - knobWidth - gap - 5);

    const auto nameHeight = juce::jmin (24, areaHeight);
    nameLabel.setBounds (labelX, 3, labelWidth, nameHeight);

    const auto valueStrip = juce::jmin (23, areaHeight - nameHeight);
    valueLabel.setBounds (labelX, 3 + nameHeight + 2, labelWidth, juce::jmax (0, valueStrip - 4));
}

void ParameterKnob::updateValueLabel()
{
    // Uses the slider's own value-to-text conversion, so units and formatting come from whatever
    // the slider was given rather than being built here.
    valueLabel.setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);
}
