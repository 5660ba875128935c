#pragma once

#include <juce_graphics/juce_graphics.h>

// Decorations of the editor's scene. Neither saves the Graphics state: each leaves its last
// fill (and drawPanel its font) set, and the caller sets its own before drawing more.

// One titled section panel filling the given area.
void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);

// One small screw head centred on the given point.
void drawScrew (juce::Graphics& g, juce::Point<float> centre);
