#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's rectangles, all derived from its width and height alone, so that the controls
// placed by resized() and the panels and monitor drawn by paint() always line up.
struct EditorLayout
{
    juce::Rectangle<int> headerBand;
    juce::Rectangle<int> headerStrip;
    juce::Rectangle<int> footerBand;
    juce::Rectangle<int> footerStrip;
    juce::Rectangle<int> bodyArea;
    juce::Rectangle<int> panelA;
    juce::Rectangle<int> panelBC;
    juce::Rectangle<int> panelD;
    juce::Rectangle<int> monitorBounds;
    juce::Rectangle<int> faderBounds;
    juce::Rectangle<int> sectionBArea;
    juce::Rectangle<int> sectionCArea;

    int columnWidth = 0;
    int monitorSize = 0;
    int lowerMiddleHeight = 0;
};

EditorLayout computeEditorLayout (int width, int height);

// The monitor square of a window of the given size; negative sides only far below the minimum size.
juce::Rectangle<int> computeMonitorBounds (int width, int height);

// The fader stands right of the monitor and is never shorter than 190 px.
juce::Rectangle<int> computeFaderBounds (juce::Rectangle<int> monitorBounds);
