#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's nine fixed colours. Translucent variants and shades are made where they are
// used (withAlpha, brighter, darker, interpolatedWith) and never stored.
inline const juce::Colour colourBackground { 0xff040519u };
inline const juce::Colour colourPanel { 0xff110b33u };
inline const juce::Colour colourCyan { 0xff12e5edu };
inline const juce::Colour colourViolet { 0xff7c37ffu };
inline const juce::Colour colourText { 0xfff4ebffu };
inline const juce::Colour colourCoral { 0xffff2a84u };
inline const juce::Colour colourDeepViolet { 0xff190f46u };
inline const juce::Colour colourMagenta { 0xffff23c5u };
inline const juce::Colour colourOutline { 0xff5b3091u };
