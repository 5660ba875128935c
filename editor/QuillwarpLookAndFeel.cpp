/*
 * Paints the editor's controls in the shared palette colours. The constructor sets stock widget
 * colours once; JUCE then calls the three overrides each time a button, vertical slider or rotary
 * slider using this look-and-feel repaints. Each draw method works out its geometry from the
 * bounds and position it is handed, and keeps no state between calls.
 */
#include "editor/QuillwarpLookAndFeel.h"

#include "editor/Palette.h"

#include <cmath>

// Colour IDs set here reach every ComboBox, PopupMenu, slider text box and TextButton using this
// look-and-feel, so components need no setColour calls of their own.
QuillwarpLookAndFeel::QuillwarpLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, colourText);
    setColour (juce::Slider::textBoxBackgroundColourId, colourBackground);
    setColour (juce::Slider::textBoxOutlineColourId, colourOutline);
    setColour (juce::ComboBox::backgroundColourId, colourPanel);
    setColour (juce::ComboBox::outlineColourId, colourViolet.withAlpha (0.85f));
    setColour (juce::ComboBox::textColourId, colourText);
    setColour (juce::PopupMenu::backgroundColourId, colourPanel);
    setColour (juce::PopupMenu::textColourId, colourText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colourViolet.withAlpha (0.75f));
    setColour (juce::PopupMenu::highlightedTextColourId, colourText);
    // This is the colour that drawButtonBackground receives as backgroundColour, unless a button
    // sets its own.
    setColour (juce::TextButton::buttonColourId, colourViolet);
    setColour (juce::TextButton::textColourOffId, colourText);
}

void QuillwarpLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                                 juce::Button& button,
                                                 const juce::Colour& backgroundColour,
                                                 bool shouldDrawButtonAsHighlighted,
                                                 bool shouldDrawButtonAsDown)
{
    // A button left with a fully transparent colour would vanish; it falls back to the house accent.
    auto base = backgroundColour.getAlpha() == 0 ? colourViolet : backgroundColour;
    // A disabled state is tested first, so a disabled button never shows its pressed or hover
    // shade.
    const auto enabled = button.isEnabled();

    if (! enabled)
        base = base.withMultipliedSaturation (0.38f).withMultipliedBrightness (0.55f);
    else if (shouldDrawButtonAsDown)
        base = base.darker (0.24f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.16f);

    // Insetting by half a pixel puts the 1 px outline on pixel centres. For an 80×24 button the
    // area is (0.5, 0.5, 79, 23); jmax keeps a zero-sized button from getting a negative width.
    const auto area = juce::Rectangle<float> (0.5f,
                                              0.5f,
                                              (float) juce::jmax (0, button.getWidth() - 1),
                                              (float) juce::jmax (0, button.getHeight() - 1));

    // A faint halo reaching 3 px past the body sideways and 2 px above and below. It is painted
    // before the body, so only its rim stays visible.
    g.setColour (base.withAlpha (enabled ? 0.28f : 0.12f));
    g.fillRoundedRectangle (area.expanded (3.0f, 2.0f), 7.0f);

    g.setGradientFill (juce::ColourGradient (base.brighter (0.18f), area.getTopLeft(), base.darker (0.32f), area.getBottomRight(), false));
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (colourText.withAlpha (enabled ? 0.68f : 0.24f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    g.setColour (colourCyan.withAlpha (enabled ? 0.32f : 0.08f));
    g.drawLine (area.getX() + 8.0f, area.getBottom() - 2.0f, area.getRight() - 8.0f, area.getBottom() - 2.0f, 1.2f);
}

void QuillwarpLookAndFeel::drawLinearSlider (juce::Graphics& g,
                                             int x,
                                             int y,
                                             int width,
                                             int height,
                                             float sliderPos,
                                             float,
                                             float,
                                             juce::Slider::SliderStyle style,
                                             juce::Slider&)
{
    // Only the total-effect fader is drawn here; no other linear style is used by the editor.
    if (style != juce::Slider::LinearVertical)
        return;

    // Integer division, so a width of 41 puts the centre at x + 20.
    const auto centreX = (float) (x + width / 2);
    const auto top = (float) y;
    const auto bottom = (float) (y + height);
    const auto length = (float) height;

    g.setColour (colourBackground);
    // A dark backing one pixel taller at each end and 2 px wider on each side than the violet
    // groove drawn next.
    g.fillRoundedRectangle (centreX - 7.0f, top - 1.0f, 14.0f, juce::jmax (0.0f, length + 2.0f), 3.0f);

    g.setColour (colourViolet.darker (0.25f));
    g.fillRoundedRectangle (centreX - 5.0f, top, 10.0f, length, 2.0f);

    g.setColour (colourMagenta.withAlpha (0.85f));
    // sliderPos is the thumb's pixel y, so the fill runs from there down to the bottom and grows
    // upward as the value rises. jmax stops a position below the track from giving a negative
    // height.
    g.fillRoundedRectangle (centreX - 5.0f, sliderPos, 10.0f, juce::jmax (0.0f, bottom - sliderPos), 2.0f);

    constexpr auto numTicks = 11;
    constexpr auto scaleOffset = 18.0f;

    for (auto tick = 0; tick < numTicks; ++tick)
    {
        // Tick 0 sits at the bottom and tick 10 at the top. With y = 0 and height 200, the ticks
        // fall every 20 px. Ticks 0, 5 and 10 (bottom, middle and top) are the long ones.
        const auto tickY = bottom + (float) tick * (top - bottom) / (float) (numTicks - 1);
        const auto isMajor = tick % 5 == 0;
        const auto tickLength = isMajor ? 13.0f : 8.0f;

        g.setColour (isMajor ? colourText.withAlpha (0.72f) : colourDeepViolet.withAlpha (0.8f));
        // Both scales start 18 px from the centre line and grow inward toward the track.
        g.drawLine (centreX - scaleOffset, tickY, centreX - scaleOffset + tickLength, tickY, 1.0f);
        g.drawLine (centreX + scaleOffset - tickLength, tickY, centreX + scaleOffset, tickY, 1.0f);
    }

    // A 48×20 thumb centred vertically on sliderPos.
    const auto thumb = juce::Rectangle<float> (centreX - 24.0f, sliderPos - 10.0f, 48.0f, 20.0f);

    g.setColour (colourBackground.withAlpha (0.6f));
    // A shadow shifted 1.5 px right and 2 px down.
    g.fillRoundedRectangle (thumb.translated (1.5f, 2.0f), 3.0f);

    g.setGradientFill (juce::ColourGradient (colourCyan, thumb.getTopLeft(), colourViolet, thumb.getBottomRight(), false));
    g.fillRoundedRectangle (thumb, 3.0f);

    g.setColour (colourText.withAlpha (0.72f));
    // The grip line sits on the rounded value position, inset 7 px from each side of the thumb.
    g.drawHorizontalLine (juce::roundToInt (sliderPos), thumb.getX() + 7.0f, thumb.getRight() - 7.0f);

    g.setColour (colourOutline);
    g.drawRoundedRectangle (thumb, 3.0f, 1.0f);
}

void QuillwarpLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                             int x,
                                             int y,
                                             int width,
                                             int height,
                                             float sliderPosProportional,
                                             float rotaryStartAngle,
                                             float rotaryEndAngle,
                                             juce::Slider&)
{
    // The knob is the largest square inside a 5 px margin, centred in the spare room. For 80×60,
    // the inner area is 70×50 and the side is 50. The left edge is x + 15 and the radius is 25.
    const auto innerWidth = (float) juce::jmax (0, width - 10);
    const auto innerHeight = (float) juce::jmax (0, height - 10);
    const auto side = juce::jmin (innerWidth, innerHeight);
    const auto left = (float) x + 5.0f + (innerWidth - side) / 2.0f;
    const auto top = (float) y + 5.0f + (innerHeight - side) / 2.0f;
    const auto radius = side / 2.0f;
    const auto centreX = left + radius;
    const auto centreY = top + radius;

    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    // The pointer angle moves linearly with the proportional position across the slider's rotary
    // sweep.
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * sweep;

    // Angle 0 points straight up and angles grow clockwise, as for JUCE's rotary sliders.
    const auto pointAt = [centreX, centreY] (float angle, float distance)
    {
        return juce::Point<float> (centreX + distance * std::sin (angle), centreY - distance * std::cos (angle));
    };

    constexpr auto numTickSteps = 18;
    // There are 19 ticks, numbered 0 to 18. A position of 0.5 rounds to 9, which lights ticks 0
    // through 9. At 0, tick 0 is still lit because the test is <=.
    const auto litTicks = juce::roundToInt (sliderPosProportional * (float) numTickSteps);

    for (auto tick = 0; tick <= numTickSteps; ++tick)
    {
        const auto angle = rotaryStartAngle + (float) tick * sweep / (float) numTickSteps;
        // Every third tick is major: 0, 3, …, 18, which makes seven in all.
        const auto isMajor = tick % 3 == 0;
        const auto inset = isMajor ? 7.0f : 4.0f;

        g.setColour (tick <= litTicks ? colourMagenta : colourOutline);
        // Each tick runs from inset px inside the rim out to 1 px inside it.
        g.drawLine (juce::Line<float> (pointAt (angle, radius - inset), pointAt (angle, radius - 1.0f)), isMajor ? 1.6f : 1.0f);
    }

    g.setColour (colourBackground.withAlpha (0.55f));
    // This shadow is 4 px wider than the body drawn next and starts at nearly the same corner. It
    // therefore shows about 3.5 px to the right and 4 px below the body.
    g.fillEllipse (left + 6.5f, top + 7.0f, juce::jmax (0.0f, side - 10.0f), juce::jmax (0.0f, side - 10.0f));

    g.setGradientFill (juce::ColourGradient (colourViolet.withAlpha (0.78f),
                                             centreX - radius,
                                             centreY - radius,
                                             colourBackground,
                                             centreX + radius,
                                             centreY + radius,
                                             false));
    g.fillEllipse (left + 7.0f, top + 7.0f, juce::jmax (0.0f, side - 14.0f), juce::jmax (0.0f, side - 14.0f));

    g.setColour (colourCyan.withAlpha (0.26f));
    g.drawEllipse (left + 8.0f, top + 8.0f, juce::jmax (0.0f, side - 16.0f), juce::jmax (0.0f, side - 16.0f), 1.2f);

    juce::Path pointer;
    // The pointer is built pointing straight up from the origin. It starts 12 px inside the rim
    // and runs 38% of the radius toward the centre; with radius 25 it spans y = −13 to −3.5. The
    // transform then rotates it by valueAngle and moves it onto the knob's centre.
    pointer.addRoundedRectangle (-1.5f, 12.0f - radius, 3.0f, 0.38f * radius, 1.5f);
    g.setColour (colourCyan.brighter (0.15f));
    g.fillPath (pointer, juce::AffineTransform::rotation (valueAngle).translated (centreX, centreY));
}
