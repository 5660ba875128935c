/*
 * Paints the editor back to front, using the same layout that resized uses. The backdrop comes
 * first: a gradient with light beams, a glow and scan lines. The header, the three panels and the
 * monitor follow; the monitor is drawn from the editor's parameter snapshot, signal history,
 * envelopes and phase. The four corner screws and the footer plate come last. Each step draws over
 * the ones before, so the monitor must follow its panel.
 */
#include "editor/QuillwarpAudioProcessorEditor.h"

#include "editor/EditorFonts.h"
#include "editor/EditorLayout.h"
#include "editor/InstabilityMonitor.h"
#include "editor/Palette.h"
#include "editor/PanelPainting.h"

#include <array>

namespace
{
// Where each light beam meets the bottom edge, as a fraction of the width; the outer two reach
// past the window's sides.
constexpr std::array<float, 9> beamFeet { -0.08f, 0.08f, 0.20f, 0.34f, 0.50f, 0.66f, 0.80f, 0.93f, 1.08f };

constexpr auto beamApexY = 54.0f;
constexpr auto beamHalfFoot = 34.0f;
constexpr auto scanLineSpacing = 3;

void paintBackdrop (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setGradientFill (juce::ColourGradient (colourBackground, 0.0f, 0.0f, colourDeepViolet, w, h, false));
    g.fillAll();

    // Every beam shares one apex just right of centre, x 611.6 at a 1180 px width, and fans to a
    // 68 px foot on the bottom edge; beams 0, 3 and 6 are cyan, the rest magenta.
    const auto apexX = 0.52f * w - 2.0f;
    for (std::size_t i = 0; i < beamFeet.size(); ++i)
    {
        const auto footX = beamFeet[i] * w;
        juce::Path beam;
        beam.startNewSubPath (apexX, beamApexY);
        beam.lineTo (footX - beamHalfFoot, h);
        beam.lineTo (footX + beamHalfFoot, h);
        beam.closeSubPath();

        g.setColour (i % 3 == 0 ? colourCyan.withAlpha (0.022f) : colourMagenta.withAlpha (0.032f));
        g.fillPath (beam);
    }

    const auto glowX = 0.52f * w;
    // The gradient is radial: full strength at (glowX, 84) and clear at the distance to its second
    // point; the ellipse, centred on the same x, bounds where it is filled.
    g.setGradientFill (juce::ColourGradient (colourMagenta.withAlpha (0.13f), glowX, 84.0f, colourMagenta.withAlpha (0.0f), glowX + 0.32f * w, beamApexY + 0.42f * h, true));
    g.fillEllipse (glowX - 0.32f * w, beamApexY - 0.18f * h, 0.64f * w, 0.58f * h);

    g.setColour (colourCyan.withAlpha (0.018f));
    // Lines fall at y = 2, 5, 8 and so on, one pixel row in three.
    for (auto y = 2; y < height; y += scanLineSpacing)
        g.drawHorizontalLine (y, 0.0f, w);
}

void paintHeader (juce::Graphics& g, juce::Rectangle<int> headerBand)
{
    const auto w = (float) headerBand.getWidth();

    // The gradient's 66 px end matches the full header height that EditorLayout uses.
    g.setGradientFill (juce::ColourGradient (colourBackground, 0.0f, 0.0f, colourPanel.brighter (0.12f), w, 66.0f, false));
    g.fillRect (headerBand);

    g.setColour (colourMagenta.withAlpha (0.52f));
    g.drawHorizontalLine (headerBand.getHeight() - 1, 0.0f, w);

    auto strip = headerBand.reduced (22, 8);

    // On the 50 px strip left by reduced (22, 8), reduced (0, 9) leaves a 32 px badge, centred
    // vertically.
    const auto badge = strip.removeFromLeft (58).reduced (0, 9).toFloat();
    g.setGradientFill (juce::ColourGradient (colourMagenta, badge.getTopLeft(), colourViolet, badge.getBottomRight(), false));
    g.fillRoundedRectangle (badge, 3.5f);
    g.setColour (colourBackground);
    g.setFont (makeEditorFont ("Bold", 11.0f));
    g.drawText ("OVIK", badge, juce::Justification::centred, true);

    strip.removeFromLeft (12);

    const auto title = strip.removeFromLeft (185).toFloat();
    g.setColour (colourText);
    g.setFont (makeEditorFont ("Bold", 25.0f));
    g.drawText ("QUILLWARP", title, juce::Justification::centredLeft, true);

    g.setColour (colourMagenta);
    g.fillRect (strip.removeFromLeft (3).reduced (0, 6));

    strip.removeFromLeft (12);

    const auto subtitle = strip.removeFromLeft (260).toFloat();
    g.setColour (colourText.withAlpha (0.52f));
    g.setFont (makeEditorFont ("Regular", 10.0f));
    g.drawText ("QW-01  /  RECOMBINANT SIGNAL PROCESSOR", subtitle, juce::Justification::centredLeft, true);
}

// The plate sits 27 px above the bottom, inside the 35 px footer band, and ends at x 307, just
// left of where resized starts the status label; its text begins 8 px inside the plate.
void paintFooterPlate (juce::Graphics& g, int height)
{
    g.setColour (colourBackground.withAlpha (0.72f));
    g.fillRect (22, height - 27, 285, 17);

    g.setColour (colourText.withAlpha (0.58f));
    g.setFont (makeEditorFont ("Regular", 9.0f));
    g.drawText ("CAUTION / NON-LINEAR AUDIO APPARATUS",
                juce::Rectangle<float> (30.0f, (float) (height - 27), 270.0f, 17.0f),
                juce::Justification::centredLeft,
                true);
}
} // namespace

void QuillwarpAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto layout = computeEditorLayout (width, height);

    paintBackdrop (g, width, height);
    paintHeader (g, layout.headerBand);

    drawPanel (g, layout.panelA, "A  /  MANGLE BANK");
    drawPanel (g, layout.panelD, "D  /  SPECTRAL + SPACE + OUTPUT");
    drawPanel (g, layout.panelBC, "B/C  /  RESONATE + FRACTURE");

    // getMonitorBounds comes from the same computeMonitorBounds as layout.monitorBounds, so the
    // painted square matches the fader placed in resized.
    drawInstabilityMonitor (g,
                            getMonitorBounds(),
                            { paramSnapshot, signalHistory, rmsEnvelope, peakEnvelope, activityEnvelope, monitorPhase });

    // The four screws go at points 12 px in from each corner.
    drawScrew (g, { 12.0f, 12.0f });
    drawScrew (g, { (float) (width - 12), 12.0f });
    drawScrew (g, { 12.0f, (float) (height - 12) });
    drawScrew (g, { (float) (width - 12), (float) (height - 12) });

    paintFooterPlate (g, height);
}
