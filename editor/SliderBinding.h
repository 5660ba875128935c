#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Binds the slider to the parameter (with change gestures, so hosts can record it) and lets an
// Alt-double-click return it to the parameter's default. The caller keeps the attachment alive
// for as long as the slider is bound.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> bindSliderToParameter (juce::AudioProcessorValueTreeState& state,
                                                                                             const juce::String& parameterID,
                                                                                             juce::Slider& slider);
