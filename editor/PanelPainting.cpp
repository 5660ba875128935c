#include "editor/PanelPainting.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    const auto bounds = area.toFloat();

    g.setGradientFill (juce::ColourGradient (colourPanel.brighter (0.08f), bounds.getTopLeft(), colourBackground.brighter (0.08f), bounds.getBottomRight(), false));
    g.fillRoundedRectangle (bounds, 7.0f);

    g.setColour (colourViolet.withAlpha (0.52f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 7.0f, 1.2f);

    g.setColour (colourCyan.withAlpha (0.08f));
    g.drawRoundedRectangle (bounds.reduced (2.0f), 6.0f, 1.0f);

    // The bar is the panel's top 29 pixels inside a one-pixel border; a panel too low for that
    // gets a shorter bar, down to none.
    const auto titleBar = area.reduced (1).removeFromTop (29);
    g.setGradientFill (juce::ColourGradient::vertical (colourViolet.withAlpha (0.42f), (float) titleBar.getY(), colourPanel, (float) titleBar.getBottom()));
    g.fillRect (titleBar);

    g.setColour (colourText.withAlpha (0.86f));
    g.setFont (makeEditorFont ("Bold", 11.0f));
    g.drawText (title, titleBar.reduced (12, 0), juce::Justification::centredLeft, true);

    // Painted after the title on purpose: a long title runs under the dash.
    g.setColour (colourMagenta);
    g.fillRect (titleBar.getRight() - 38, titleBar.getY() + titleBar.getHeight() / 2 - 1, 24, 2);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre)
{
    const auto cx = centre.x;
    const auto cy = centre.y;

    g.setColour (colourBackground.withAlpha (0.45f));
    g.fillEllipse (cx - 5.0f, cy - 4.0f, 10.0f, 10.0f);

    g.setGradientFill (juce::ColourGradient (colourCyan, cx - 3.0f, cy - 3.0f, colourViolet, cx + 4.0f, cy + 4.0f, false));
    g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);

    g.setColour (colourBackground.withAlpha (0.65f));
    g.drawLine (cx - 2.5f, cy + 1.5f, cx + 2.5f, cy - 1.5f, 1.0f);
}
