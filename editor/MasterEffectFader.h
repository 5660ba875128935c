#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "editor/QuillwarpLookAndFeel.h"

// The vertical "TOTAL EFFECT" fader bound to "mix", on a translucent panel of its own.
class MasterEffectFader : public juce::Component
{
public:
    MasterEffectFader (juce::AudioProcessorValueTreeState& state, QuillwarpLookAndFeel& sharedLookAndFeel);
    ~MasterEffectFader() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void updatePercentLabel();

    juce::Slider slider;
    juce::Label nameLabel;
    juce::Label valueLabel;
    // Last, so it lets go of the slider and the parameter before anything else goes.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    friend struct ControlTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterEffectFader)
};
