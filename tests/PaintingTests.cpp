/*
 * Checks painted pixels of panels, screws, the whole editor and the instability monitor against
 * colours worked out by hand, and checks how deep the graphics state stack goes while painting.
 * The helpers blend and interpolate in double RGB, so that expected colours keep their fractions
 * until `colourNear` compares each channel within a tolerance; `isExactly` demands the full ARGB
 * value. `StateCountingContext` wraps a software renderer and counts its save and restore calls
 * while drawing normally. `EditorAtSize` builds a processor with "mix" at 0, creates its editor at
 * a chosen size and paints it onto a white canvas; `sceneCases` gives, for two sizes, where the
 * layout puts the panels and the monitor.
 */
#include "editor/InstabilityMonitor.h"
#include "editor/Palette.h"
#include "editor/PanelPainting.h"
#include "editor/QuillwarpAudioProcessorEditor.h"
#include "processor/QuillwarpAudioProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
constexpr auto pi = 3.14159265358979323846;

// Channels on the 0..255 scale as doubles, so that blends are not rounded before comparison.
struct Rgb
{
    double r, g, b;
};

// Alpha is dropped; only opaque colours or already-blended pixels are meant to pass through here.
Rgb rgbOf (juce::Colour c)
{
    return { (double) c.getRed(), (double) c.getGreen(), (double) c.getBlue() };
}

// t = 0 gives a and t = 1 gives b; nothing is clamped, so callers keep t within 0..1.
Rgb lerp (Rgb a, Rgb b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// Source-over of a colour with the given alpha byte onto an opaque colour.
Rgb over (Rgb under, juce::Colour colour, int alphaByte)
{
    // The result carries no alpha, so it only stands for the pixel when `under` is opaque; for
    // example an alpha byte of 122 moves about 0.478 of the way towards the colour.
    return lerp (under, rgbOf (colour), alphaByte / 255.0);
}

// Colour of a two-stop linear gradient of opaque colours at the centre of pixel (x, y).
Rgb linearGradientAt (juce::Colour c1, juce::Point<double> p1, juce::Colour c2, juce::Point<double> p2, int x, int y)
{
    const auto dx = p2.x - p1.x;
    const auto dy = p2.y - p1.y;
    // t is the projection of the pixel centre onto the gradient axis, divided by the axis length
    // squared. For example, from (10, 10) to (310, 130), pixel (200, 60) gives (190.5 * 300 + 50.5
    // * 120) / 104400, about 0.605.
    const auto t = ((x + 0.5 - p1.x) * dx + (y + 0.5 - p1.y) * dy) / (dx * dx + dy * dy);
    // Clamped, so pixels beyond either end take that end's colour, as a non-repeating gradient
    // does.
    return lerp (rgbOf (c1), rgbOf (c2), juce::jlimit (0.0, 1.0, t));
}

::testing::AssertionResult colourNear (const juce::Image& image, int x, int y, Rgb expected, double tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    const auto a = rgbOf (actual);

    // Each channel must be within tolerance on its own; a small error summed over channels is not
    // enough to fail.
    if (std::abs (a.r - expected.r) <= tolerance && std::abs (a.g - expected.g) <= tolerance && std::abs (a.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();

    // The expected colour is turned back into a juce::Colour only so that the message shows both
    // values in the same form.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", expected about " << juce::Colour::fromFloatRGBA ((float) expected.r / 255.0f, (float) expected.g / 255.0f, (float) expected.b / 255.0f, 1.0f).toDisplayString (false);
}

::testing::AssertionResult isExactly (const juce::Image& image, int x, int y, juce::Colour expected)
{
    const auto actual = image.getPixelAt (x, y);
    // Comparing ARGB includes alpha, so a pixel of the right hue but partly transparent fails.
    if (actual.getARGB() == expected.getARGB())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

// The screw head's gradient runs from (cx - 3, cy - 3) to (cx + 4, cy + 4): pixel (cx + 1, cy + 1)
// has its centre 0.643 of the way. JUCE's gradient table for so short a gradient has steps of
// about 0.035, hence the tolerance used with it.
Rgb screwHeadBesideCentre()
{
    // The 4.5 is the pixel centre's offset on each axis from the start (1.5 + 3), and 7 * 7 * 2 =
    // 98 is the axis length squared, giving 63 / 98.
    return lerp (rgbOf (colourCyan), rgbOf (colourViolet), (4.5 * 7.0 * 2.0) / 98.0);
}

juce::Image canvas (int width, int height, juce::Colour fill)
{
    // A software ARGB image, cleared to the given colour, so every pixel starts with a known
    // value.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), fill);
    return image;
}

// A software renderer that counts how deep the saved-state stack goes.
class StateCountingContext : public juce::LowLevelGraphicsContext
{
public:
    // The wrapped software renderer draws into the given image's pixels, so the caller reads the
    // result from its own image.
    explicit StateCountingContext (const juce::Image& image) : inner (image) {}

    // Current nesting of saved states; it returns to 0 when saves and restores balance.
    int depth = 0;
    // Highest nesting seen during the paint.
    int deepest = 0;
    // Total number of saveState calls, however they nest.
    int saves = 0;

    // Every override apart from saveState and restoreState forwards unchanged, so the pixels come
    // out as they would from the plain software renderer.
    bool isVectorDevice() const override { return inner.isVectorDevice(); }
    void setOrigin (juce::Point<int> o) override { inner.setOrigin (o); }
    void addTransform (const juce::AffineTransform& t) override { inner.addTransform (t); }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { inner.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }

    void saveState() override
    {
        ++saves;
        // depth is incremented before it is compared, so the first save records a depth of 1.
        deepest = std::max (deepest, ++depth);
        inner.saveState();
    }

    void restoreState() override
    {
        // Decrements before forwarding; a restore with no matching save drives depth below 0,
        // which the tests' depth checks would report.
        --depth;
        inner.restoreState();
    }

    void beginTransparencyLayer (float opacity) override { inner.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override { inner.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override { inner.setFill (f); }
    void setOpacity (float o) override { inner.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }
    void fillAll() override { inner.fillAll(); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { inner.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { inner.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& r) override { inner.fillRectList (r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { inner.drawLine (l); }
    void setFont (const juce::Font& f) override { inner.setFont (f); }
    const juce::Font& getFont() override { return inner.getFont(); }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override { inner.drawGlyph (glyph, t); }
    bool drawTextLayout (const juce::AttributedString& s, const juce::Rectangle<float>& r) override { return inner.drawTextLayout (s, r); }

private:
    juce::LowLevelGraphicsSoftwareRenderer inner;
};

// A processor and its editor at the given size, with "mix" at 0 so that the monitor draws its
// plain circle.
struct EditorAtSize
{
    EditorAtSize (int width, int height)
    {
        // Set before the editor exists, so its first paint already sees "mix" at 0.
        processor.getApvts().getParameter ("mix")->setValueNotifyingHost (0.0f);
        // The editor is owned by the unique_ptr from here on.
        editor.reset (processor.createEditorIfNeeded());
        editor->setSize (width, height);
    }

    juce::Image paintScene() const
    {
        // The canvas matches the editor's size; only the editor's own paint runs, not its
        // children.
        auto image = canvas (editor->getWidth(), editor->getHeight(), juce::Colours::white);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }

    QuillwarpAudioProcessor processor;
    // Declared after the processor, so the editor is destroyed before the processor it belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

struct SceneCase
{
    int width, height;
    // Panel rectangles in editor coordinates; every panel starts at y 76.
    juce::Rectangle<int> panels[3]; // A, D, B/C as the layout places them
    // The monitor's square. At 1180 x 720 it gives r 136 about (542, 256).
    juce::Rectangle<int> monitor;
};

const SceneCase sceneCases[] {
    { 1180, 720, { { 12, 76, 294, 609 }, { 874, 76, 294, 609 }, { 316, 76, 548, 609 } }, { 406, 120, 272, 272 } },
    { 1000, 620, { { 12, 76, 260, 509 }, { 728, 76, 260, 509 }, { 282, 76, 436, 509 } }, { 340, 120, 224, 224 } },
};

std::string sizeName (const SceneCase& c)
{
    return std::to_string (c.width) + " x " + std::to_string (c.height);
}

// Distance from the centre of the brightest pixel along a ray between the two radii.
double brightestAlongRay (const juce::Image& image, juce::Point<double> centre, double angle, double from, double to)
{
    auto best = -1.0;
    auto bestDistance = 0.0;

    // Samples every quarter pixel; angles are measured clockwise from straight up, so sin drives x
    // and minus cos drives y.
    for (auto d = from; d <= to; d += 0.25)
    {
        const auto x = (int) std::floor (centre.x + d * std::sin (angle));
        const auto y = (int) std::floor (centre.y - d * std::cos (angle));
        const auto c = image.getPixelAt (x, y);
        // Brightness is the plain sum of the channels; the strict > keeps the nearest distance
        // when several samples tie.
        const auto brightness = (double) c.getRed() + c.getGreen() + c.getBlue();
        if (brightness > best)
        {
            best = brightness;
            bestDistance = d;
        }
    }

    // The first sample always beats -1, so with from <= to the result lies between the two radii.
    return bestDistance;
}
} // namespace

//==============================================================================
TEST (PanelPainting, MarkerDashSitsInTheTitleBarWhateverThePanelHeight)
{
    struct Case
    {
        int height;
        int dashY; // worked by hand: bar top 11, bar height min(h, 31) - 2, dash at top + height / 2 - 1
    };

    // For height 2 the bar has height 0, so the dash lands at 11 + 0 - 1 = 10; for height 20 it is
    // 11 + 9 - 1 = 19.
    for (const auto& c : { Case { 120, 24 }, Case { 20, 19 }, Case { 2, 10 } })
    {
        auto image = canvas (340, 160, colourBackground);
        {
            // Scoped, so that the Graphics is gone before the pixels are read.
            juce::Graphics g (image);
            drawPanel (g, { 10, 10, 300, c.height }, "A  /  MANGLE BANK");
        }

        // Bar right edge 309: the dash covers x 271..294 and two rows.
        for (const auto x : { 271, 283, 294 })
            for (const auto y : { c.dashY, c.dashY + 1 })
                EXPECT_TRUE (isExactly (image, x, y, colourMagenta)) << "panel height " << c.height;

        // One column past each end and one row above and below must not be magenta, pinning the
        // dash to exactly 24 x 2 pixels.
        EXPECT_FALSE (isExactly (image, 270, c.dashY, colourMagenta)) << "panel height " << c.height;
        EXPECT_FALSE (isExactly (image, 295, c.dashY, colourMagenta)) << "panel height " << c.height;
        EXPECT_FALSE (isExactly (image, 283, c.dashY - 1, colourMagenta)) << "panel height " << c.height;
        EXPECT_FALSE (isExactly (image, 283, c.dashY + 2, colourMagenta)) << "panel height " << c.height;
    }
}

TEST (PanelPainting, TitleBarFadesFromVioletIntoThePanelColour)
{
    auto image = canvas (340, 160, colourBackground);
    {
        juce::Graphics g (image);
        drawPanel (g, { 10, 10, 300, 120 }, "A  /  MANGLE BANK");
    }

    // Under the bar lies the body gradient from the top-left to the bottom-right corner.
    const auto body = [] (int x, int y)
    {
        return linearGradientAt (colourPanel.brighter (0.08f), { 10, 10 }, colourBackground.brighter (0.08f), { 310, 130 }, x, y);
    };

    EXPECT_TRUE (colourNear (image, 200, 11, over (body (200, 11), colourViolet, 107), 8.0)) << "top row of the bar";
    // Row 39 is the bar's last row (top 11, height 29), where the fade has reached the plain panel
    // colour.
    EXPECT_TRUE (colourNear (image, 200, 39, rgbOf (colourPanel), 6.0)) << "bottom row of the bar";
    EXPECT_TRUE (colourNear (image, 200, 60, body (200, 60), 3.0)) << "body below the bar";
}

TEST (PanelPainting, LongTitleStaysOnOneLineInsideItsBox)
{
    const auto render = [] (const juce::String& title)
    {
        auto image = canvas (340, 160, colourBackground);
        juce::Graphics g (image);
        drawPanel (g, { 10, 10, 300, 120 }, title);
        return image;
    };

    // An empty title gives the reference, so that any pixel that differs is title ink.
    const auto untitled = render ({});
    const auto titled = render ("B/C  /  RESONATE + FRACTURE + A GREAT DEAL MORE THAN EVER FITS IN ONE BAR");

    auto differsInTitleBox = false;
    for (auto y = 0; y < 160; ++y)
    {
        for (auto x = 0; x < 340; ++x)
        {
            const auto same = titled.getPixelAt (x, y) == untitled.getPixelAt (x, y);
            // The box spans x 23..296 and y 11..39.
            const auto insideTitleBox = x >= 23 && x < 297 && y >= 11 && y < 40;
            const auto underDash = x >= 271 && x < 295 && (y == 24 || y == 25);

            if (! insideTitleBox || underDash)
                ASSERT_TRUE (same) << "title ink outside its box, or over the dash, at (" << x << ", " << y << ")";
            else if (! same)
                differsInTitleBox = true;
        }
    }

    // Without this, a title that drew nothing would also pass.
    EXPECT_TRUE (differsInTitleBox) << "the title was not drawn";
}

TEST (PanelPainting, ScrewHasShadowGradientHeadAndDarkSlot)
{
    auto image = canvas (40, 40, colourPanel);
    {
        juce::Graphics g (image);
        drawScrew (g, { 20.0f, 20.0f });
    }

    EXPECT_TRUE (colourNear (image, 21, 21, screwHeadBesideCentre(), 8.0)) << "head";
    // Five pixels below the centre, outside the head, only the shadow covers the panel.
    EXPECT_TRUE (colourNear (image, 20, 25, over (rgbOf (colourPanel), colourBackground, 115), 6.0)) << "shadow below the head";

    // The slot rises through (20.5, 19.7); its pixel is much darker than the head around it.
    const auto slot = rgbOf (image.getPixelAt (20, 19));
    // Pixel (20, 19) has its centre offset (3.5, 2.5) from the gradient's start (17, 17), giving
    // 42 / 98, about 0.43, of the way to violet.
    const auto head = lerp (rgbOf (colourCyan), rgbOf (colourViolet), (3.5 * 7.0 + 2.5 * 7.0) / 98.0);
    // The slot must reach below 60% of the head's expected brightness, a margin wide enough for
    // anti-aliasing.
    EXPECT_LT (slot.r + slot.g + slot.b, 0.6 * (head.r + head.g + head.b));
}

//==============================================================================
TEST (EditorPainting, SceneColoursWhereTheyAreFixed)
{
    for (const auto& c : sceneCases)
    {
        SCOPED_TRACE (sizeName (c));
        const EditorAtSize fixture (c.width, c.height);
        const auto image = fixture.paintScene();
        const auto w = c.width;
        const auto h = c.height;

        // The header's bottom line: magenta at alpha 0.52 over the band's own gradient.
        for (const auto x : { 300, w / 2, w - 300 })
            EXPECT_TRUE (colourNear (image, x, 65, over (rgbOf (image.getPixelAt (x, 64)), colourMagenta, 133), 3.0));

        // Four screws, 12 px in from each corner.
        for (const auto& centre : { juce::Point<int> { 12, 12 }, { w - 12, 12 }, { 12, h - 12 }, { w - 12, h - 12 } })
            EXPECT_TRUE (colourNear (image, centre.x + 1, centre.y + 1, screwHeadBesideCentre(), 8.0));

        // The caution plate darkens the window's background gradient (a row without a scan line).
        const auto plateRow = h - 20;
        const auto background = [&] (int x)
        { return linearGradientAt (colourBackground, { 0, 0 }, colourDeepViolet, { (double) w, (double) h }, x, plateRow); };
        EXPECT_TRUE (colourNear (image, 24, plateRow, over (background (24), colourBackground, 184), 3.0)) << "plate";
        // Four pixels to the left, the bare background shows, so the plate's left edge lies
        // between x 20 and x 24.
        EXPECT_TRUE (colourNear (image, 20, plateRow, background (20), 3.0)) << "left of the plate";

        // Each panel: the marker dash, and the title bar's bottom row in the panel colour.
        for (const auto& panel : c.panels)
        {
            // A panel's title bar starts 1 px below its top and is 29 px tall, so with every panel
            // at y 76 the dash rows are 77 + 14 - 1 = 90 and 91, and its columns run from right -
            // 39 to right - 16.
            const auto dashLeft = panel.getRight() - 39;
            for (const auto x : { dashLeft, dashLeft + 23 })
                for (const auto y : { 90, 91 })
                    EXPECT_TRUE (isExactly (image, x, y, colourMagenta)) << "panel at x " << panel.getX();

            // Row 105 is the bar's last row (77 + 29 - 1), where the panel colour shows.
            EXPECT_TRUE (colourNear (image, dashLeft - 20, 105, rgbOf (colourPanel), 6.0)) << "panel at x " << panel.getX();
        }
    }
}

TEST (EditorPainting, MonitorAtMixZeroIsADarkScreenWithACircleOfFourTenths)
{
    for (const auto& c : sceneCases)
    {
        SCOPED_TRACE (sizeName (c));
        const EditorAtSize fixture (c.width, c.height);
        const auto image = fixture.paintScene();

        // At 1180 x 720 this gives r 136, so the expected circle lies at 54.4 px.
        const auto r = c.monitor.getWidth() / 2.0;
        const juce::Point<double> centre { c.monitor.getX() + r, c.monitor.getY() + r };

        // Between the spokes (every 30 degrees) and clear of the sweep, which starts straight up.
        for (const auto degrees : { 45.0, 105.0, 165.0, 225.0, 285.0, 345.0 })
        {
            const auto angle = degrees * pi / 180.0;
            // The brightest sample between 0.25 r and 0.55 r must lie within 1.5 px of 0.4 r.
            EXPECT_NEAR (brightestAlongRay (image, centre, angle, 0.25 * r, 0.55 * r), 0.4 * r, 1.5) << degrees << " degrees";

            const auto inside = juce::Point<double> { centre.x + 0.3 * r * std::sin (angle), centre.y - 0.3 * r * std::cos (angle) };
            // At 0.3 r, inside the circle, only the dark screen should show, within a tolerance of
            // 12 per channel.
            EXPECT_TRUE (colourNear (image, (int) inside.x, (int) inside.y, rgbOf (colourBackground), 12.0))
                << degrees << " degrees: the screen should be dark inside the trace";
        }
    }
}

TEST (EditorPainting, LeavesTheSavedStateStackAsItFoundIt)
{
    const EditorAtSize fixture (1180, 720);
    auto image = canvas (1180, 720, juce::Colours::white);
    StateCountingContext context (image);

    {
        juce::Graphics g (context);
        fixture.editor->paint (g);
        // Checked while the Graphics is still alive; a clip left behind by an unmatched save would
        // shrink these bounds.
        EXPECT_EQ (context.getClipBounds(), image.getBounds()) << "the monitor's clip outlived it";
    }

    EXPECT_EQ (context.depth, 0);
    // At least one save must have happened, so a depth of 0 means balanced rather than unused.
    EXPECT_GE (context.deepest, 1) << "the monitor draws its display clipped to the screen";
}

// The monitor's frame depends on nothing but its square: a square of side 100 at (24, 24) gives
// r = 50 about (74, 74); the shadow is a disc of radius 59 about (76, 78), the bezel one of radius
// 57, the ring a 2 px band at 53 and the screen a disc of 50. Each pixel below lies at least
// 1.5 px inside its own zone, clear of the spokes, rings, sweep, trace and dot.
TEST (InstabilityMonitorDrawing, FrameIsShadowBezelRingAndScreen)
{
    const ParameterSnapshot snapshot {};
    const std::array<float, signalHistoryLength> history {};

    // A light canvas, so that the shadow's alpha shows.
    auto image = canvas (160, 160, colourText);
    {
        juce::Graphics g (image);
        // Zero snapshot, history, envelopes and phase.
        drawInstabilityMonitor (g, { 24, 24, 100, 100 }, { snapshot, history, 0.0f, 0.0f, 0.0f, 0.0f });
    }

    const auto bezel = [] (int x, int y)
    {
        return linearGradientAt (colourOutline.brighter (0.2f), { 24, 24 }, colourBackground, { 124, 124 }, x, y);
    };
    const auto shadow = over (rgbOf (colourText), colourBackground, 122);

    // (76, 135) is 57 px below the shadow's centre, inside its radius of 59, but about 61 px from
    // (74, 74), outside the bezel.
    EXPECT_TRUE (colourNear (image, 76, 135, shadow, 2.0)) << "shadow below the bezel";
    EXPECT_TRUE (colourNear (image, 133, 78, shadow, 2.0)) << "shadow right of the bezel";
    // 72 px left of the shadow's centre, beyond its radius of 59, so the canvas is untouched.
    EXPECT_TRUE (isExactly (image, 4, 74, colourText)) << "nothing left of the shadow";
    EXPECT_TRUE (colourNear (image, 73, 18, bezel (73, 18), 3.0)) << "bezel at the top";
    EXPECT_TRUE (colourNear (image, 73, 129, bezel (73, 129), 3.0)) << "bezel at the bottom";
    // (73, 21) lies 53 px from (74, 74), on the ring's band.
    EXPECT_TRUE (colourNear (image, 73, 21, over (bezel (73, 21), colourCyan, 122), 3.0)) << "ring at the top";
    EXPECT_TRUE (colourNear (image, 73, 126, over (bezel (73, 126), colourCyan, 122), 3.0)) << "ring at the bottom";
    // (106, 106) lies about 45.3 px from the centre, inside the screen's radius of 50.
    EXPECT_TRUE (isExactly (image, 106, 106, colourBackground)) << "screen inside its edge";
}

TEST (InstabilityMonitorDrawing, OneSavedStatePairPerPaint)
{
    ParameterSnapshot snapshot {};
    snapshot.fill (0.8f);
    std::array<float, signalHistoryLength> history {};
    history.fill (0.5f);

    auto image = canvas (320, 320, colourPanel);
    StateCountingContext context (image);
    {
        juce::Graphics g (context);
        // Every input is nonzero, so that the count covers a paint with the trace and envelopes
        // active.
        drawInstabilityMonitor (g, { 24, 24, 272, 272 }, { snapshot, history, 0.3f, 0.4f, 0.2f, 2.0f });
    }

    // Exactly one save in the whole paint, and it is restored.
    EXPECT_EQ (context.saves, 1);
    EXPECT_EQ (context.depth, 0);
}
