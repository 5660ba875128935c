/*
 * Draws the circular instability monitor from the editor's model, recomputing everything on each
 * paint and keeping no state of its own. deriveMonitorDrive turns the parameter snapshot and
 * envelopes into scaled settings, colours and a level. computeMonitorTrace uses those to place 96
 * points of a rippling polar trace, and makeTracePath joins them into a path, breaking it wherever
 * a point starts a sub-path. drawInstabilityMonitor runs the first two, paints the bezel, grid,
 * sweep, echoes and trace inside a circular clip, then adds the title and orbiting dot outside it.
 */
#include "editor/InstabilityMonitor.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto twoPi = juce::MathConstants<float>::twoPi;

// Clamps to 0..1 the colour mixes and drive values that may leave that range.
float clamp01 (float v)
{
    return v < 0.0f ? 0.0f : std::min (1.0f, v);
}

juce::Path makeTracePath (const MonitorTrace& trace)
{
    juce::Path path;
    // Reserves three slots per point, so adding 96 moves or lines does not regrow the path's
    // storage.
    path.preallocateSpace ((int) tracePointCount * 3);

    for (const auto& point : trace)
    {
        if (point.startsSubPath)
            path.startNewSubPath (point.position);
        else
            path.lineTo (point.position);
    }

    return path;
}

juce::PathStrokeType traceStroke (float thickness)
{
    // Curved joins round off the sharp turns of a spiky trace, and butt ends stop each segment at
    // a break without caps.
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt };
}
} // namespace

MonitorDrive deriveMonitorDrive (const MonitorInputs& inputs)
{
    MonitorDrive drive;
    drive.instability = computeInstability (inputs.paramSnapshot);

    const auto totalEffect = drive.instability.totalEffect;
    // Scaling by totalEffect makes every setting fade out together as mix goes to 0. Mix itself is
    // put back unscaled, so the grid alpha that reads it still follows the fader.
    for (std::size_t i = 0; i < numSnapshotParameters; ++i)
        drive.scaled[i] = inputs.paramSnapshot[i] * totalEffect;
    drive.scaled[SnapshotIndex::mix] = inputs.paramSnapshot[SnapshotIndex::mix];

    const auto& s = drive.scaled;
    // Coral shifts toward magenta with drive, tone and spectral wave; drive 1 alone gives 0.2 +
    // 0.35 = 0.55 of the way.
    drive.accentColour = colourCoral.interpolatedWith (colourMagenta,
                                                       clamp01 (0.2f + 0.35f * s[SnapshotIndex::drive] + 0.25f * s[SnapshotIndex::tone] + 0.2f * s[SnapshotIndex::spectralWave]));
    // Intensity above about 0.74 already saturates the factor at 1, giving the full accent colour;
    // at intensity 0 the trace stays dark cyan.
    drive.traceColour = colourCyan.darker (0.62f).interpolatedWith (drive.accentColour,
                                                                    clamp01 (1.35f * drive.instability.intensity));
    // RMS weighs most here: an RMS envelope of 0.36 alone gives 1.008 and saturates the drive.
    drive.envelopeDrive = clamp01 (2.8f * inputs.rmsEnvelope + 0.9f * inputs.peakEnvelope + 0.7f * inputs.activityEnvelope);
    // Silence gives level 0 whatever the settings, and with mix at 0 a full drive still leaves
    // level 0.12.
    drive.level = ((0.58f + 0.18f * s[SnapshotIndex::input] + 0.12f * s[SnapshotIndex::output]) * totalEffect + 0.12f) * drive.envelopeDrive;
    return drive;
}

MonitorTrace computeMonitorTrace (const MonitorInputs& inputs,
                                  const MonitorDrive& drive,
                                  juce::Point<float> centre,
                                  float radius)
{
    const auto& s = drive.scaled;
    const auto ph = inputs.monitorPhase;
    const auto motion = drive.instability.motion;

    // Rounded to whole counts so these ripples repeat a whole number of times as t runs from 0 to
    // 2π. For example, a ring frequency of 0.5 gives k1 = round(5) + 2 = 7.
    const auto k1 = std::round (10.0f * s[SnapshotIndex::ringFreq]) + 2.0f;
    const auto k2 = std::round (7.0f * s[SnapshotIndex::resFreq]) + 1.0f;
    const auto k3 = std::round (17.0f * s[SnapshotIndex::division]) + 5.0f;
    const auto k4 = std::round (14.0f * s[SnapshotIndex::spectralRate]) + 3.0f;
    const auto q = 4.0f + 20.0f * s[SnapshotIndex::reduce];
    const auto sp = 2.5f + 4.0f * s[SnapshotIndex::spectralRate];
    const auto w2 = 0.7f + 1.8f * motion;
    // Base radius before ripples; with every scaled value and fracture at 0 it is 0.4 × radius.
    const auto r0 = (0.4f + 0.05f * drive.instability.fracture + 0.12f * s[SnapshotIndex::resonance] + 0.045f * s[SnapshotIndex::delay]) * radius;
    const auto a8 = 0.07f + 0.09f * s[SnapshotIndex::resDecay];
    const auto a2 = 0.008f + 0.025f * motion + 0.035f * s[SnapshotIndex::chaos] + 0.035f * s[SnapshotIndex::spectralWave];
    const auto ah = (0.08f + 0.12f * s[SnapshotIndex::input]) * drive.level + 0.012f;
    const auto wobble = 0.35f * s[SnapshotIndex::reverse];
    // Reverse above one half flips the winding of the trace; below that it only adds wobble to the
    // angle.
    const auto direction = s[SnapshotIndex::reverse] > 0.5f ? -1.0f : 1.0f;
    const auto rMin = 0.16f * radius;
    const auto rMax = 0.93f * radius;
    const auto spectralDepth = s[SnapshotIndex::spectralWave] * (0.07f + 0.12f * inputs.activityEnvelope);

    // Breaks come round every 8 to 18 points and drift along the trace with the phase.
    const auto breaksTrace = s[SnapshotIndex::glitch] > 0.18f;
    // Each break window is breakWidth wide, at most 1.8, so it covers one or two consecutive
    // points; glitch 1 with division 0 gives spacing 18 and width 1.8.
    const auto breakSpacing = 18.0f - 10.0f * s[SnapshotIndex::division];
    const auto breakWidth = 1.8f * s[SnapshotIndex::glitch];

    MonitorTrace trace;

    for (std::size_t i = 0; i < tracePointCount; ++i)
    {
        const auto index = (float) i;
        // Divided by 95, not 96, so the last point lands at t = 2π on the first point's angle and
        // the loop meets itself.
        const auto t = index / 95.0f * twoPi;

        const auto t1 = 0.18f * s[SnapshotIndex::ring] * std::sin (k1 * t + 2.1f * ph);
        const auto t2 = a8 * s[SnapshotIndex::resonance] * std::sin (k2 * t - 0.61f * ph);
        // Rounding 5·sin to whole numbers quantises this term to eleven levels from -1 to 1, which
        // gives a stepped edge.
        const auto t3 = 0.1f * s[SnapshotIndex::crush] * std::round (5.0f * std::sin (q * t + ph)) / 5.0f;
        // Raising |sin| to the 13th power flattens it near zero and leaves narrow spikes at its
        // peaks.
        const auto t4 = 0.24f * s[SnapshotIndex::glitch] * std::pow (std::abs (std::sin (k3 * t - 3.0f * ph)), 13.0f);
        const auto t5 = 0.045f * s[SnapshotIndex::chaos] * (std::sin (23.0f * t - 2.9f * ph) + std::sin (13.0f * t + 4.7f * ph));
        const auto t6 = spectralDepth * std::sin (k4 * t - sp * ph);
        const auto t7 = a2 * std::sin (2.0f * t + w2 * ph);
        // Each point takes the history slot of the same index, so the newest value sits at the end
        // of the trace; tracePointCount and signalHistoryLength are both 96.
        const auto t8 = ah * inputs.signalHistory[i];

        auto rho = (t1 + 1.0f + t2 + t3 + t4 + t5 + t6 + t7 + t8) * r0;
        // Clamped to 0.16..0.93 of the radius, so large sums never leave the screen or collapse
        // into the centre.
        rho = rho < rMin ? rMin : std::min (rho, rMax);

        const auto theta = wobble * std::sin (3.0f * t + ph) + direction * t;

        // Angle 0 points straight up and positive angles turn clockwise on screen, because the
        // cosine is subtracted from y.
        trace[i].position = { centre.x + rho * std::sin (theta), centre.y - rho * std::cos (theta) };
        // The first point always starts the path. Later points start a new sub-path only inside a
        // break window, which leaves a gap before them.
        trace[i].startsSubPath = i == 0 || (breaksTrace && std::fmod (9.0f * ph + index, breakSpacing) < breakWidth);
    }

    return trace;
}

void drawInstabilityMonitor (juce::Graphics& g, juce::Rectangle<int> square, const MonitorInputs& inputs)
{
    const auto drive = deriveMonitorDrive (inputs);
    const auto& s = drive.scaled;
    const auto& instability = drive.instability;
    const auto traceColour = drive.traceColour;
    const auto level = drive.level;
    const auto ph = inputs.monitorPhase;

    const auto screen = square.toFloat();
    // Only the width sets the radius and the centre.
    const auto side = (float) square.getWidth();
    const auto r = 0.5f * side;
    const auto cx = screen.getX() + r;
    const auto cy = screen.getY() + r;

    g.setColour (colourBackground.withAlpha (0.48f));
    // The shadow, bezel gradient, cyan ring and screen fill are painted before the clip, each
    // smaller than the last, so earlier layers show as rims.
    g.fillEllipse (screen.expanded (9.0f).translated (2.0f, 4.0f));

    g.setGradientFill (juce::ColourGradient (colourOutline.brighter (0.2f), cx - r, cy - r, colourBackground, cx + r, cy + r, false));
    g.fillEllipse (screen.expanded (7.0f));

    g.setColour (colourCyan.withAlpha (0.48f));
    g.drawEllipse (screen.expanded (3.0f), 2.0f);

    g.setColour (colourBackground);
    g.fillEllipse (screen);

    // Paired with restoreState, so the circular clip and the colours set inside stay local to this
    // block.
    g.saveState();
    {
        juce::Path screenShape;
        screenShape.addEllipse (screen);
        g.reduceClipRegion (screenShape);

        g.setGradientFill (juce::ColourGradient (traceColour.withAlpha (0.025f + 0.24f * instability.energy), cx, cy, traceColour.withAlpha (0.0f), cx + r, cy, true));
        // The glow shrinks as fracture rises: at fracture 0 it is inset by 0.11 r, and at 1 by
        // only 0.06 r.
        g.fillEllipse (screen.reduced ((0.06f + 0.05f * (1.0f - instability.fracture)) * r));

        g.setColour (traceColour.withAlpha (0.12f + 0.16f * s[SnapshotIndex::mix]));
        // Four rings at steps of one fifth of the radius.
        for (auto j = 1; j <= 4; ++j)
            g.drawEllipse (screen.reduced ((float) j * r / 5.0f), 1.0f);

        for (auto k = 0; k < 12; ++k)
        {
            const auto a = (float) k * twoPi / 12.0f;
            g.drawLine ({ cx, cy, cx + r * std::sin (a), cy + r * std::cos (a) }, 0.7f);
        }

        const auto sweepAngle = (1.15f + 2.4f * s[SnapshotIndex::spectralRate]) * ph;
        const auto sweepLength = r * (0.77f + 0.12f * level);
        for (auto l = 0; l < 5; ++l)
        {
            const auto a = sweepAngle - 0.055f * (float) l;
            g.setColour (traceColour.withAlpha ((1.0f - (float) l / 5.0f) * (0.13f + 0.13f * level)));
            g.drawLine ({ cx, cy, cx + sweepLength * std::sin (a), cy - sweepLength * std::cos (a) },
                        l == 0 ? 1.8f : 1.0f);
        }

        const auto trace = makeTracePath (computeMonitorTrace (inputs, drive, { cx, cy }, r));

        // Echoes appear only when scaled delay exceeds 0.01, as two copies rotated back by turn
        // and twice turn about the centre. The second copy vanishes when feedback is 0.
        if (s[SnapshotIndex::delay] > 0.01f)
        {
            const auto turn = 0.025f + 0.16f * s[SnapshotIndex::delayTime];
            g.setColour (traceColour.withAlpha ((0.08f + 0.1f * s[SnapshotIndex::feedback]) * s[SnapshotIndex::delay]));
            g.strokePath (trace, traceStroke (2.4f), juce::AffineTransform::rotation (-turn, cx, cy));
            g.setColour (traceColour.withAlpha (0.075f * s[SnapshotIndex::feedback] * s[SnapshotIndex::delay]));
            g.strokePath (trace, traceStroke (1.8f), juce::AffineTransform::rotation (-2.0f * turn, cx, cy));
        }

        // A wide, faint stroke drawn first with a thin bright one on top gives the trace a glow,
        // and drive thickens both.
        g.setColour (traceColour.withAlpha (0.12f + 0.24f * instability.energy + 0.12f * level));
        g.strokePath (trace, traceStroke (5.0f + 2.5f * s[SnapshotIndex::drive]));

        g.setColour (traceColour.brighter (0.04f + 0.2f * instability.energy + 0.12f * s[SnapshotIndex::output] + 0.22f * level));
        g.strokePath (trace, traceStroke (1.35f + 1.1f * s[SnapshotIndex::drive]));
    }
    g.restoreState();

    // Title and dot come after the clip, so they may reach over the bezel.
    g.setColour (colourText.withAlpha (0.45f));
    g.setFont (makeEditorFont ("Bold", 9.5f));
    g.drawText ("SIGNAL + SPECTRAL INSTABILITY MONITOR",
                screen.withHeight ((float) std::min (28, square.getWidth())),
                juce::Justification::centred,
                true);

    // The dot's angle is a multiple of the phase, so it circles faster with motion, echo time and
    // wave rate. Its orbit grows with feedback, and its diameter ranges from 4 to 12 with energy
    // and level.
    const auto dotAngle = (0.3f + 1.4f * instability.motion + 1.3f * s[SnapshotIndex::delayTime] + 1.8f * s[SnapshotIndex::spectralRate]) * ph;
    const auto orbit = r * (0.74f + 0.12f * s[SnapshotIndex::feedback]);
    const auto diameter = 4.0f + 4.0f * instability.energy + 4.0f * level;
    g.setColour (traceColour.brighter (0.35f));
    g.fillEllipse (cx + orbit * std::sin (dotAngle) - diameter / 2.0f,
                   cy - orbit * std::cos (dotAngle) - diameter / 2.0f,
                   diameter,
                   diameter);
}
