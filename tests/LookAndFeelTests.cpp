/*
 * Tests QuillwarpLookAndFeel by painting into blank software ARGB images and reading pixels back.
 * Each check builds the expected colour from a simple model: the palette colours, gradientAt for
 * two-stop gradients, and over() to stack layers such as glow, body and outline in paint order.
 * pixelNear then compares that colour with the stored pixel. Each test makes its own look-and-feel
 * and components and closes its Graphics scope before reading pixels. Shape tests use isBlank and
 * paintedBounds, which only look at where alpha is non-zero.
 */
#include "editor/Palette.h"
#include "editor/QuillwarpLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// The rotary start and end angles passed to drawRotarySlider span 1.6π (288 degrees), measured
// clockwise from straight up, the same convention pixelAlong uses.
constexpr auto pi = juce::MathConstants<float>::pi;
constexpr auto rotaryStart = 1.2f * pi;
constexpr auto rotaryEnd = 2.8f * pi;

// The true flag clears the image to transparent black, so any pixel with non-zero alpha was
// painted by the look-and-feel. The software type lets getPixelAt read pixels directly.
juce::Image blankImage (int width, int height)
{
    return { juce::Image::ARGB, width, height, true, juce::SoftwareImageType() };
}

// Any alpha at all counts as painted, so faint antialiasing fringes make an image non-blank.
bool isBlank (const juce::Image& image)
{
    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// The first painted pixel seeds the box as a 1x1 rectangle and later pixels widen it by union. The
// result is the tightest box around every non-zero-alpha pixel, or an empty rectangle if nothing
// was painted.
juce::Rectangle<int> paintedBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;

    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

// Source-over of a colour laid with the given coverage onto another, worked in unpremultiplied floats.
juce::Colour over (juce::Colour top, float coverage, juce::Colour below)
{
    // a is the top's effective alpha, and b is what remains of the lower colour beneath it. For
    // example, opaque top at coverage 0.5 over an opaque colour gives a = 0.5, b = 0.5 and
    // outAlpha = 1.
    const auto a = top.getFloatAlpha() * coverage;
    const auto b = below.getFloatAlpha() * (1.0f - a);
    const auto outAlpha = a + b;

    // When both layers are fully transparent, this returns early so mix never divides by zero.
    if (outAlpha <= 0.0f)
        return juce::Colours::transparentBlack;

    // Weights each channel by its layer's share and divides by outAlpha to return to
    // unpremultiplied values. For example, red 200 over 100 with a = b = 0.5 gives 150.
    const auto mix = [&] (juce::uint8 t, juce::uint8 u)
    {
        return (juce::uint8) juce::roundToInt (((float) t * a + (float) u * b) / outAlpha);
    };

    return juce::Colour (mix (top.getRed(), below.getRed()),
                         mix (top.getGreen(), below.getGreen()),
                         mix (top.getBlue(), below.getBlue()),
                         outAlpha);
}

// Compares premultiplied channels, as the image stores them, so faint pixels are not over-judged.
testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    // getPixelARGB gives premultiplied values, and the expected colour is converted the same way
    // so both sides are compared as stored.
    const auto actual = image.getPixelAt (x, y).getPixelARGB();
    const auto wanted = expected.getPixelARGB();

    // All four channels must each lie within tolerance, on the 0 to 255 scale.
    const auto close = std::abs (actual.getAlpha() - wanted.getAlpha()) <= tolerance && std::abs (actual.getRed() - wanted.getRed()) <= tolerance && std::abs (actual.getGreen() - wanted.getGreen()) <= tolerance && std::abs (actual.getBlue() - wanted.getBlue()) <= tolerance;

    if (close)
        return testing::AssertionSuccess();

    // The message prints both colours unpremultiplied, with alpha, so a failure is readable even
    // though the comparison was premultiplied.
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                       << image.getPixelAt (x, y).toDisplayString (true) << ", expected "
                                       << expected.toDisplayString (true);
}

// The colour of a two-stop linear gradient at a point, by projection onto its axis.
juce::Colour gradientAt (juce::Colour from, juce::Point<float> start, juce::Colour to, juce::Point<float> end, juce::Point<float> p)
{
    // t is p's projection onto the start-to-end axis, divided by the axis length squared. It is
    // clamped to 0 to 1, so points past either end take that end's colour, and p at start gives t
    // = 0.
    const auto axis = end - start;
    const auto t = juce::jlimit (0.0f, 1.0f, (p - start).getDotProduct (axis) / axis.getDotProduct (axis));
    return from.interpolatedWith (to, t);
}

// Each listed id must hold the exact ARGB value. On failure the id is printed in hex, since the
// enum names are not available at run time.
TEST (LookAndFeel, SetsTheTwelvePaletteColourIds)
{
    const QuillwarpLookAndFeel lookAndFeel;

    const std::pair<int, juce::uint32> expected[] {
        { juce::Slider::textBoxTextColourId, 0xfff4ebff },
        { juce::Slider::textBoxBackgroundColourId, 0xff040519 },
        { juce::Slider::textBoxOutlineColourId, 0xff5b3091 },
        { juce::ComboBox::backgroundColourId, 0xff110b33 },
        { juce::ComboBox::outlineColourId, 0xd97c37ff },
        { juce::ComboBox::textColourId, 0xfff4ebff },
        { juce::PopupMenu::backgroundColourId, 0xff110b33 },
        { juce::PopupMenu::textColourId, 0xfff4ebff },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xbf7c37ff },
        { juce::PopupMenu::highlightedTextColourId, 0xfff4ebff },
        { juce::TextButton::buttonColourId, 0xff7c37ff },
        { juce::TextButton::textColourOffId, 0xfff4ebff },
    };

    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);

    // Ids it leaves alone keep LookAndFeel_V4's scheme.
    const juce::LookAndFeel_V4 stock;
    // Two untouched ids are compared with a stock LookAndFeel_V4, which shows the constructor adds
    // colours rather than replacing the whole scheme.
    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), stock.findColour (juce::Label::textColourId));
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::thumbColourId), stock.findColour (juce::Slider::thumbColourId));
}

//==============================================================================
struct ButtonCase
{
    // In one drawButtonBackground scenario, passed is the colour handed in, and expectedBase is
    // the colour the body gradient and glow should derive from.
    const char* name;
    juce::Colour passed;
    bool parentEnabled;
    bool buttonEnabled;
    bool highlighted;
    bool down;
    juce::Colour expectedBase;
    // Chooses between the enabled and the faded alphas for the glow, outline and low highlight.
    bool drawnEnabled;
};

TEST (LookAndFeel, ButtonBackgroundFollowsColourAndState)
{
    // This is the expected base whenever the button counts as disabled; both disabled cases pass
    // violet.
    const auto disabledViolet = colourViolet.withMultipliedSaturation (0.38f).withMultipliedBrightness (0.55f);

    // The transparent case passes a colour with alpha 0, so violet must replace it. The
    // translucent case checks that alpha below 1 is kept, and the combined case checks that down
    // wins over highlight.
    const ButtonCase cases[] {
        { "plain", colourViolet, true, true, false, false, colourViolet, true },
        { "transparent falls back to violet", juce::Colour (0x00ff2000u), true, true, false, false, colourViolet, true },
        { "translucent alpha carries to the body", colourCyan.withAlpha (0.5f), true, true, false, false, colourCyan.withAlpha (0.5f), true },
        { "highlighted", colourMagenta, true, true, true, false, colourMagenta.brighter (0.16f), true },
        { "down", colourMagenta, true, true, false, true, colourMagenta.darker (0.24f), true },
        { "down and highlighted draws as down", colourMagenta, true, true, true, true, colourMagenta.darker (0.24f), true },
        { "disabled ignores down and highlight", colourViolet, true, false, true, true, disabledViolet, false },
        { "disabled parent counts as disabled", colourViolet, false, true, false, true, disabledViolet, false },
    };

    // The 10 px margin on each side lets the glow, drawn outside the button's 200x60 bounds, land
    // inside the image.
    constexpr auto width = 200;
    constexpr auto height = 60;
    constexpr auto margin = 10;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The button sits in a parent so the parent's disabled state is seen through the button's
        // own enabled check. Everything is rebuilt per case so no state carries over.
        QuillwarpLookAndFeel lookAndFeel;
        juce::Component parent;
        juce::TextButton button ("B");
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, width, height);
        parent.setEnabled (c.parentEnabled);
        button.setEnabled (c.buttonEnabled);

        auto image = blankImage (width + 2 * margin, height + 2 * margin);
        {
            juce::Graphics g (image);
            g.setOrigin ({ margin, margin });
            lookAndFeel.drawButtonBackground (g, button, c.passed, c.highlighted, c.down);
        }

        const auto base = c.expectedBase;
        // The glow is the base colour itself at low alpha, and the outline and low highlight use
        // fixed palette colours, so only the body depends on the passed colour.
        const auto glow = base.withAlpha (c.drawnEnabled ? 0.28f : 0.12f);
        const auto outline = colourText.withAlpha (c.drawnEnabled ? 0.68f : 0.24f);
        const auto lowLight = colourCyan.withAlpha (c.drawnEnabled ? 0.32f : 0.08f);
        // The body gradient runs from the centre of the top-left pixel to the centre of the
        // bottom-right one, and samples are taken at pixel centres (x + 0.5).
        const auto bodyAt = [&] (float x, float y)
        {
            return gradientAt (base.brighter (0.18f), { 0.5f, 0.5f }, base.darker (0.32f), { width - 0.5f, height - 0.5f }, { x, y });
        };

        // Left of the button only the glow reaches.
        EXPECT_TRUE (pixelNear (image, margin - 2, margin + 30, glow));
        // The body's centre.
        EXPECT_TRUE (pixelNear (image, margin + 99, margin + 29, over (bodyAt (99.5f, 29.5f), 1.0f, glow), 3));
        // The first column: a full pixel of outline over half a pixel of body.
        EXPECT_TRUE (pixelNear (image, margin, margin + 29, over (outline, 1.0f, over (bodyAt (0.5f, 29.5f), 0.5f, glow)), 3));
        // The lower highlight line is centred on row 57.5, so row 57 is covered whole.
        EXPECT_TRUE (pixelNear (image, margin + 100, margin + 57, over (lowLight, 1.0f, over (bodyAt (100.5f, 57.5f), 1.0f, glow)), 3));
        // It stops 8 px short of the ends.
        EXPECT_TRUE (pixelNear (image, margin + 7, margin + 57, over (bodyAt (7.5f, 57.5f), 1.0f, glow), 3));
    }
}

//==============================================================================
// The fader's travel in these tests: x 20, y 30, 60 wide, 200 high; centre line 50, top 30, bottom 230.
constexpr auto faderX = 20;
constexpr auto faderY = 30;
constexpr auto faderWidth = 60;
constexpr auto faderHeight = 200;
constexpr auto faderCentre = 50;
constexpr auto faderTop = 30;
constexpr auto faderBottom = 230;

// The slider's position is a pixel y inside the travel, and min and max are passed as zero. The
// style is passed directly, not read from the default slider. verticalShift moves the whole
// drawing down, and the 100x270 image leaves room around the travel for the thumb and its shadow.
juce::Image paintFader (float position, juce::Slider::SliderStyle style, float verticalShift = 0.0f)
{
    QuillwarpLookAndFeel lookAndFeel;
    juce::Slider slider;
    auto image = blankImage (100, 270);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::translation (0.0f, verticalShift));
        lookAndFeel.drawLinearSlider (g, faderX, faderY, faderWidth, faderHeight, position, 0.0f, 0.0f, style, slider);
    }
    return image;
}

// Rotary is included to show drawLinearSlider ignores it too. The final LinearVertical check keeps
// the blank results from passing merely because nothing is ever painted.
TEST (LookAndFeel, LinearSlidersOtherThanVerticalPaintNothing)
{
    for (const auto style : { juce::Slider::LinearHorizontal,
                              juce::Slider::LinearBar,
                              juce::Slider::LinearBarVertical,
                              juce::Slider::TwoValueVertical,
                              juce::Slider::ThreeValueVertical,
                              juce::Slider::Rotary })
    {
        EXPECT_TRUE (isBlank (paintFader (130.0f, style))) << "style " << (int) style;
    }

    EXPECT_FALSE (isBlank (paintFader (130.0f, juce::Slider::LinearVertical)));
}

TEST (LookAndFeel, FaderFillsFromTheValueDownAndCentresTheThumbOnIt)
{
    const auto track = colourViolet.darker (0.25f);
    const auto fill = colourMagenta.withAlpha (0.85f);

    // The stack of groove, track and fill down the centre line, away from the thumb.
    const auto columnAt = [&] (int y, int position)
    {
        // The groove reaches one row past the travel at each end (rows 29 to 230). The track
        // covers rows 30 to 229 and the fill covers rows from the value down to 229. At position
        // 130, row 130 has fill and row 129 only track.
        if (y < faderTop - 1 || y >= faderBottom + 1)
            return juce::Colours::transparentBlack;

        auto colour = colourBackground;

        if (y >= faderTop && y < faderBottom)
            colour = over (track, 1.0f, colour);

        if (y >= position && y < faderBottom)
            colour = over (fill, 1.0f, colour);

        return colour;
    };

    // At the bottom no fill is expected, and at the top the fill covers the whole travel.
    for (const auto position : { faderBottom, 130, faderTop })
    {
        SCOPED_TRACE (position);
        const auto image = paintFader ((float) position, juce::Slider::LinearVertical);

        // Scans the centre column from row 26 to 233, skipping rows from 11 above to 12 below the
        // value, where the thumb and its shadow lie. ASSERT stops at the first bad row rather than
        // reporting hundreds.
        for (auto y = faderTop - 4; y < faderBottom + 4; ++y)
            if (y < position - 11 || y > position + 12)
            {
                ASSERT_TRUE (pixelNear (image, faderCentre, y, columnAt (y, position)));
            }

        // Thumb body: cyan at its top-left corner, violet at its bottom-right.
        const auto thumbBody = [&] (float x, float y)
        {
            // The thumb box spans 48 px by 20 px, centred on (50, position): the gradient goes
            // from (26, position - 10) to (74, position + 10).
            return gradientAt (colourCyan,
                               { faderCentre - 24.0f, (float) position - 10.0f },
                               colourViolet,
                               { faderCentre + 24.0f, (float) position + 10.0f },
                               { x, y });
        };

        EXPECT_TRUE (pixelNear (image, faderCentre, position + 5, thumbBody (faderCentre + 0.5f, (float) position + 5.5f), 3));
        EXPECT_TRUE (pixelNear (image, faderCentre - 20, position - 6, thumbBody (faderCentre - 19.5f, (float) position - 5.5f), 3));
        // The grip line on the value's row.
        EXPECT_TRUE (pixelNear (image, faderCentre, position, over (colourText.withAlpha (0.72f), 1.0f, thumbBody (faderCentre + 0.5f, (float) position + 0.5f)), 3));
        // Below the thumb only its shadow, offset by 2, lies over the column.
        EXPECT_TRUE (pixelNear (image, faderCentre, position + 11, over (colourBackground.withAlpha (0.6f), 1.0f, columnAt (position + 11, position))));
    }
}

TEST (LookAndFeel, FaderShowsElevenTicksWhateverTheValue)
{
    // Major and minor ticks differ in colour as well as in length.
    const auto major = colourText.withAlpha (0.72f);
    const auto minor = colourDeepViolet.withAlpha (0.8f);

    for (const auto position : { faderBottom, 130, faderTop })
    {
        SCOPED_TRACE (position);
        // Half a pixel down, so each one-pixel tick line covers one row whole.
        const auto image = paintFader ((float) position, juce::Slider::LinearVertical, 0.5f);

        // There are eleven ticks, 20 px apart, from row 230 (tick 0) up to row 30 (tick 10).
        for (auto tick = 0; tick <= 10; ++tick)
        {
            const auto y = faderBottom - 20 * tick;

            // Only ticks within 14 px of the value are hidden. At position 130 that is tick 5
            // alone, since its neighbours are 20 px away.
            if (std::abs (y - position) < 14)
                continue; // under the thumb

            SCOPED_TRACE (tick);
            // The major ticks are 0, 5 and 10, at rows 230, 130 and 30.
            const auto isMajor = tick % 5 == 0;
            const auto colour = isMajor ? major : minor;
            const auto longOnly = isMajor ? colour : juce::Colours::transparentBlack;

            // Left scale from 18 px out, pointing in; right scale mirrored.
            EXPECT_TRUE (pixelNear (image, faderCentre - 18, y, colour));
            // Every tick must cover columns 32 and 39 on the left and 60 and 67 on the right.
            // Majors must also reach columns 42 and 57, while columns 31 and 68 stay clear, which
            // bounds the outer ends.
            EXPECT_TRUE (pixelNear (image, faderCentre - 11, y, colour));
            EXPECT_TRUE (pixelNear (image, faderCentre - 8, y, longOnly));
            EXPECT_TRUE (pixelNear (image, faderCentre - 19, y, juce::Colours::transparentBlack));
            EXPECT_TRUE (pixelNear (image, faderCentre + 17, y, colour));
            EXPECT_TRUE (pixelNear (image, faderCentre + 10, y, colour));
            EXPECT_TRUE (pixelNear (image, faderCentre + 7, y, longOnly));
            EXPECT_TRUE (pixelNear (image, faderCentre + 18, y, juce::Colours::transparentBlack));
            // Nothing between two ticks.
            if (std::abs (y - 10 - position) >= 14)
            {
                // The row midway between two ticks must be empty inside the scale. It is checked
                // only where that row is also clear of the thumb.
                EXPECT_TRUE (pixelNear (image, faderCentre - 16, y - 10, juce::Colours::transparentBlack));
            }
        }
    }
}

//==============================================================================
juce::Image paintKnob (juce::Rectangle<int> area, juce::Rectangle<int> imageBounds, float proportion)
{
    // The origin is shifted by minus imageBounds' position, so the area's coordinates land on the
    // same image pixels. With imageBounds at (0, 0) there is no shift.
    QuillwarpLookAndFeel lookAndFeel;
    juce::Slider slider;
    auto image = blankImage (imageBounds.getWidth(), imageBounds.getHeight());
    {
        juce::Graphics g (image);
        g.setOrigin (-imageBounds.getPosition());
        lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), proportion, rotaryStart, rotaryEnd, slider);
    }
    return image;
}

// The angle is clockwise from straight up with y pointing down, and the point is floored to the
// pixel containing it. For example, angle 2π and distance 45 from (110, 70) gives (110, 25).
juce::Point<int> pixelAlong (juce::Point<float> centre, float angle, float distance)
{
    return { (int) std::floor (centre.x + distance * std::sin (angle)), (int) std::floor (centre.y - distance * std::cos (angle)) };
}

TEST (LookAndFeel, KnobLightsTicksUpToTheRoundedValue)
{
    // A 220 px square area: dial side 210, radius 105, centre (110, 110).
    const juce::Point<float> centre { 110.0f, 110.0f };
    constexpr auto radius = 105.0f;

    // With 19 ticks over 18 steps, the lit count is round(proportion × 18) + 1. So 0.5 gives 9 + 1
    // = 10, and 0.99 gives 17.82, which rounds to 18, lighting all 19.
    const std::pair<float, int> cases[] {
        { 0.0f, 1 },  // tick 0 is lit already
        { 0.25f, 5 }, // 4.5 rounds to 4: ticks 0 to 4
        { 0.5f, 10 },
        { 0.99f, 19 },
        { 1.0f, 19 },
    };

    for (const auto& [proportion, litCount] : cases)
    {
        SCOPED_TRACE (proportion);
        const auto image = paintKnob ({ 0, 0, 220, 220 }, { 0, 0, 220, 220 }, proportion);

        for (auto tick = 0; tick <= 18; ++tick)
        {
            // Each step is 1.6π / 18, or 16 degrees, so tick 9 lands at 2π, pointing straight up.
            const auto angle = rotaryStart + (float) tick * (rotaryEnd - rotaryStart) / 18.0f;
            const auto p = pixelAlong (centre, angle, radius - 1.6f);
            const auto colour = image.getPixelAt (p.x, p.y);

            // Each tick must be painted 1.6 px inside the rim. Only red and blue are compared,
            // with a tolerance of 12, to tell magenta from the outline colour.
            ASSERT_GT (colour.getAlpha(), 0) << "tick " << tick;
            const auto expected = tick < litCount ? colourMagenta : colourOutline;
            EXPECT_NEAR (colour.getRed(), expected.getRed(), 12) << "tick " << tick;
            EXPECT_NEAR (colour.getBlue(), expected.getBlue(), 12) << "tick " << tick;
        }

        // Major ticks (every third) reach 7 px in, minor ones 4. Looked at near the top, where the
        // shadow, offset down and right, does not reach that far out.
        for (auto tick = 4; tick <= 10; ++tick)
        {
            // Ticks 4 to 10 lie around the top of the dial. At 5.5 px in, only ticks 6 and 9, the
            // multiples of 3, should be painted.
            const auto angle = rotaryStart + (float) tick * (rotaryEnd - rotaryStart) / 18.0f;
            const auto p = pixelAlong (centre, angle, radius - 5.5f);
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha() > 0, tick % 3 == 0) << "tick " << tick;
        }
    }
}

TEST (LookAndFeel, KnobPointerTurnsClockwiseFromTheStartAngle)
{
    const juce::Point<float> centre { 110.0f, 110.0f };
    constexpr auto radius = 105.0f;
    // The pointer colour is a brightened cyan, so matching it with tolerance 20 tells the pointer
    // from anything else painted.
    const auto pointerColour = colourCyan.brighter (0.15f);

    for (const auto proportion : { 0.0f, 0.3f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (proportion);
        const auto image = paintKnob ({ 0, 0, 220, 220 }, { 0, 0, 220, 220 }, proportion);
        // The pointer angle is linear in proportion, so 0.5 gives 2π, straight up.
        const auto angle = rotaryStart + proportion * (rotaryEnd - rotaryStart);

        // The pointer runs from radius - 12 inwards for 0.38 of the radius.
        const auto middle = pixelAlong (centre, angle, radius - 12.0f - 0.19f * radius);
        // The sample point is 105 − 12 − 19.95 = 73.05 px from the centre, halfway along the
        // pointer.
        EXPECT_TRUE (pixelNear (image, middle.x, middle.y, pointerColour));
        // At radius − 9 the point is beyond the pointer's outer end at radius − 12, so it must not
        // match even loosely.
        const auto outerEnd = pixelAlong (centre, angle, radius - 9.0f);
        EXPECT_FALSE (pixelNear (image, outerEnd.x, outerEnd.y, pointerColour, 20));
        // Half a radius in the opposite direction must not match, which shows the pointer extends
        // one way from the centre only.
        const auto opposite = pixelAlong (centre, angle + pi, radius * 0.5f);
        EXPECT_FALSE (pixelNear (image, opposite.x, opposite.y, pointerColour, 20));
    }

    // Inside the dial: the body's gradient, violet at 0.78 to the background, over the shadow.
    const auto image = paintKnob ({ 0, 0, 220, 220 }, { 0, 0, 220, 220 }, 0.0f);
    // The gradient runs corner to corner across the dial square, from (5, 5) to (215, 215). At
    // (110.5, 80.5) that gives t = (105.5 + 75.5) / 420 ≈ 0.43.
    const auto body = gradientAt (colourViolet.withAlpha (0.78f), { 5.0f, 5.0f }, colourBackground, { 215.0f, 215.0f }, { 110.5f, 80.5f });
    EXPECT_TRUE (pixelNear (image, 110, 80, over (body, 1.0f, colourBackground.withAlpha (0.55f)), 3));
}

TEST (LookAndFeel, KnobDialIsACentredSquareOfTheSmallerSide)
{
    // Area (10, 20, 200, 100): inner 190 x 90, side 90, left 65, top 25, radius 45, centre (110, 70).
    const auto image = paintKnob ({ 10, 20, 200, 100 }, { 0, 0, 230, 140 }, 0.5f);
    const auto painted = paintedBounds (image);

    // The scale is symmetric about the vertical through the centre, and tick 9 points straight
    // up to 1 px inside the dial's top edge.
    EXPECT_NEAR (painted.getX() + painted.getRight(), 2 * 110, 1);
    // Tick 9's outer end sits 1 px inside the top edge at row 25, so the topmost painted row is
    // 26.
    EXPECT_EQ (painted.getY(), 26);
    // The shadow, 7 px in from the top and s - 10 high, is the lowest thing painted.
    EXPECT_EQ (painted.getBottom(), 25 + 7 + 80);

    // At proportion 0.5 the pointer points straight up. Its midpoint, 45 − 12 − 8.55 = 24.45 px
    // from the centre, floors to pixel (110, 45).
    const auto pointer = pixelAlong ({ 110.0f, 70.0f }, 2.0f * pi, 45.0f - 12.0f - 0.19f * 45.0f);
    EXPECT_TRUE (pixelNear (image, pointer.x, pointer.y, colourCyan.brighter (0.15f)));
}

TEST (LookAndFeel, KnobInTenPixelsOrLessHasADialOfSideZero)
{
    // Only the degenerate ticks are left, within 7 px (plus their width) of a point: x + 5 + (w' - 0) / 2, y + 5 + (h' - 0) / 2.
    const std::pair<juce::Rectangle<int>, juce::Point<int>> cases[] {
        { { 20, 10, 10, 100 }, { 25, 60 } },
        { { 20, 10, 100, 8 }, { 70, 15 } },
        { { 20, 10, 4, 4 }, { 25, 15 } },
    };

    // The expected points imply that inner sizes below zero count as zero. For area (20, 10, 100,
    // 8), the inner height 8 − 10 is taken as 0, giving y = 10 + 5 = 15, while x = 20 + 5 + 90 / 2
    // = 70.
    for (const auto& [area, point] : cases)
    {
        const auto image = paintKnob (area, { 0, 0, 140, 130 }, 0.6f);
        const auto painted = paintedBounds (image);
        // The 18x18 box reaches 9 px on each side of the point, covering the 7 px tick reach plus
        // the line width.
        EXPECT_TRUE (juce::Rectangle<int> (point.x - 9, point.y - 9, 18, 18).contains (painted))
            << area.toString() << " painted " << painted.toString();
    }
}
} // namespace
