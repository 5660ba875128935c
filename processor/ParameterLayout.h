#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 22 parameters in the order a host indexes them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
