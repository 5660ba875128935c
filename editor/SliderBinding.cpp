/*
 * Creates the attachment, then gives the slider an Alt-double-click reset to the parameter's
 * default.
 */
#include "editor/SliderBinding.h"

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> bindSliderToParameter (juce::AudioProcessorValueTreeState& state,
                                                                                             const juce::String& parameterID,
                                                                                             juce::Slider& slider)
{
    auto attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);

    // getDefaultValue is normalised to 0–1, so convertFrom0to1 turns it into the plain value the
    // slider shows. When getParameter returns null, no reset value is set.
    if (auto* parameter = state.getParameter (parameterID))
        slider.setDoubleClickReturnValue (true,
                                          parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);

    return attachment;
}
