#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "editor/QuillwarpLookAndFeel.h"

// A rotary knob bound to one parameter, with its upper-cased name and value text beside it.
class ParameterKnob : public juce::Component
{
public:
    ParameterKnob (juce::AudioProcessorValueTreeState& state,
                   const juce::String& parameterID,
                   const juce::String& labelText,
                   QuillwarpLookAndFeel& sharedLookAndFeel);
    ~ParameterKnob() override;

    void resized() override;

private:
    void updateValueLabel();

    juce::Slider slider;
    juce::Label nameLabel;
    juce::Label valueLabel;
    // Last, so it lets go of the slider and the parameter before anything else goes.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    friend struct ControlTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};
