/*
 * Builds the TOTAL EFFECT fader: a vertical slider bound to mix through bindSliderToParameter, a
 * name label above it and a percent read-out below, all on a rounded translucent panel. The
 * slider's value-change callback keeps the read-out in step.
 */
#include "editor/MasterEffectFader.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "editor/SliderBinding.h"
#include "processor/ParameterIds.h"

MasterEffectFader::MasterEffectFader (juce::AudioProcessorValueTreeState& state, QuillwarpLookAndFeel& sharedLookAndFeel)
{
    // The look-and-feel is shared and owned elsewhere, so the destructor detaches it before the
    // slider goes.
    slider.setLookAndFeel (&sharedLookAndFeel);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setScrollWheelEnabled (true);
    addAndMakeVisible (slider);

    nameLabel.setText ("TOTAL EFFECT", juce::dontSendNotification);
    nameLabel.setFont (makeEditorFont ("Bold", 10.5f));
    nameLabel.setColour (juce::Label::textColourId, colourText);
    nameLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (nameLabel);

    valueLabel.setFont (makeEditorFont ("Bold", 11.0f));
    valueLabel.setColour (juce::Label::textColourId, colourCyan);
    valueLabel.setColour (juce::Label::backgroundColourId, colourBackground.withAlpha (0.82f));
    valueLabel.setColour (juce::Label::outlineColourId, colourOutline.withAlpha (0.7f));
    valueLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (valueLabel);

    attachment = bindSliderToParameter (state, ParameterIds::mix, slider);

    slider.onValueChange = [this]
    { updatePercentLabel(); };
    // The callback is set after binding, so any value the binding put on the slider has not yet
    // reached the label; this call fills it once.
    updatePercentLabel();
}

MasterEffectFader::~MasterEffectFader()
{
    slider.setLookAndFeel (nullptr);
}

void MasterEffectFader::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (colourBackground.withAlpha (0.2f));
    g.fillRoundedRectangle (bounds, 5.0f);

    g.setColour (colourOutline.withAlpha (0.42f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);
}

void MasterEffectFader::resized()
{
    // Leaves a 5-pixel margin on each side and 6 at top and bottom; jmax keeps sizes at 0 when the
    // fader is very small.
    const auto areaWidth = juce::jmax (0, getWidth() - 10);
    const auto areaHeight = juce::jmax (0, getHeight() - 12);

    const auto nameHeight = juce::jmin (23, areaHeight);
    nameLabel.setBounds (5, 6, areaWidth, nameHeight);

    const auto belowName = areaHeight - nameHeight;
    const auto valueHeight = juce::jmin (25, belowName);
    // The value strip sits at the bottom. At height 200 the name takes 23 px from y 6, the
    // read-out is 21 px high at y 171, and the slider fills y 31 to 167 between them.
    valueLabel.setBounds (10, 6 + nameHeight + (belowName - valueHeight) + 2, juce::jmax (0, areaWidth - 10), juce::jmax (0, valueHeight - 4));

    slider.setBounds (7, 6 + nameHeight + 2, juce::jmax (0, areaWidth - 4), juce::jmax (0, belowName - valueHeight - 4));
}

void MasterEffectFader::updatePercentLabel()
{
    // Formatted here rather than by the parameter, so the read-out always has one decimal.
    valueLabel.setText (juce::String (slider.getValue(), 1) + "%", juce::dontSendNotification);
}
