/*
 * Tests computeEditorLayout at the opening size of 1180 x 720 and at the limits of 1000 x 620 and
 * 1540 x 940. Over a grid of sizes it checks the column and monitor sizes against integer
 * formulas, and below the limits it checks that pieces clamp to zero. It also checks where the
 * editor places its children in the standalone and VST3 wrappers, and that a resize with no knobs
 * or fader places only the header and footer. Editor tests build through EditorHarness and read
 * the children through QuillwarpEditorTestAccess.
 */
#include "tests/EditorTestAccess.h"

#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

using Access = QuillwarpEditorTestAccess;
using R = juce::Rectangle<int>;

namespace
{
// Describes count knobs from firstKnob onward, stacked without gaps in one column at x with the
// given width, starting at firstY, each rowHeight tall.
struct KnobRows
{
    int firstKnob;
    int count;
    int x;
    int width;
    int firstY;
    int rowHeight;
};

void expectRows (QuillwarpAudioProcessorEditor& editor, const KnobRows& rows)
{
    auto& knobs = Access::knobs (editor);

    for (int j = 0; j < rows.count; ++j)
    {
        SCOPED_TRACE (rows.firstKnob + j);
        EXPECT_EQ (knobs[(size_t) (rows.firstKnob + j)]->getBounds(), R (rows.x, rows.firstY + j * rows.rowHeight, rows.width, rows.rowHeight));
    }
}
} // namespace

TEST (EditorLayout, NamedRectanglesAtTheOpeningSize)
{
    // The body is 1156 x 609, and the column is max(260, 1156 * 255 / 1000) = 294. The monitor is
    // min((609 - 42) * 48 / 100, 548 - 126) = 272.
    const auto l = computeEditorLayout (1180, 720);

    EXPECT_EQ (l.headerBand, R (0, 0, 1180, 66));
    EXPECT_EQ (l.headerStrip, R (22, 13, 1136, 40));
    EXPECT_EQ (l.footerBand, R (0, 685, 1180, 35));
    EXPECT_EQ (l.footerStrip, R (12, 689, 1156, 27));
    EXPECT_EQ (l.bodyArea, R (12, 76, 1156, 609));
    EXPECT_EQ (l.columnWidth, 294);
    EXPECT_EQ (l.panelA, R (12, 76, 294, 609));
    EXPECT_EQ (l.panelD, R (874, 76, 294, 609));
    EXPECT_EQ (l.panelBC, R (316, 76, 548, 609));
    EXPECT_EQ (l.monitorSize, 272);
    EXPECT_EQ (l.monitorBounds, R (406, 120, 272, 272));
    EXPECT_EQ (l.faderBounds, R (692, 124, 82, 264));
    EXPECT_EQ (l.lowerMiddleHeight, 326);
    EXPECT_EQ (l.sectionBArea, R (322, 369, 268, 314));
    EXPECT_EQ (l.sectionCArea, R (596, 369, 262, 314));
}

TEST (EditorLayout, NamedRectanglesAtTheSizeLimits)
{
    // At the minimum width, 976 * 255 / 1000 = 248, so the 260 floor sets the column.
    const auto small = computeEditorLayout (1000, 620);
    EXPECT_EQ (small.bodyArea, R (12, 76, 976, 509));
    EXPECT_EQ (small.columnWidth, 260);
    EXPECT_EQ (small.panelA, R (12, 76, 260, 509));
    EXPECT_EQ (small.panelBC, R (282, 76, 436, 509));
    EXPECT_EQ (small.panelD, R (728, 76, 260, 509));
    EXPECT_EQ (small.monitorSize, 224);
    EXPECT_EQ (small.monitorBounds, R (340, 120, 224, 224));
    EXPECT_EQ (small.faderBounds, R (578, 124, 82, 216));
    EXPECT_EQ (small.lowerMiddleHeight, 278);
    EXPECT_EQ (small.sectionBArea, R (288, 321, 212, 262));
    EXPECT_EQ (small.sectionCArea, R (506, 321, 206, 262));

    // 1516 * 255 / 1000 = 386, and (829 - 42) * 48 / 100 = 377.
    const auto large = computeEditorLayout (1540, 940);
    EXPECT_EQ (large.columnWidth, 386);
    EXPECT_EQ (large.panelBC, R (408, 76, 724, 829));
    EXPECT_EQ (large.monitorSize, 377);
    EXPECT_EQ (large.monitorBounds, R (534, 120, 377, 377));
    EXPECT_EQ (large.faderBounds, R (925, 124, 82, 369));
}

TEST (EditorLayout, SinglePrecisionProductsTruncateLikeTheirIntegerForms)
{
    // bodyW 1200 is where a careless product lands one short.
    EXPECT_EQ (computeEditorLayout (1224, 720).columnWidth, 306);

    // The integer formulas below serve as the reference; the steps of 7 and 13 spread the samples
    // across the size grid.
    for (int w = 0; w <= 2000; w += 7)
    {
        for (int h = 0; h <= 1500; h += 13)
        {
            const auto l = computeEditorLayout (w, h);
            const auto bodyW = std::max (0, w - 24);
            const auto bodyH = std::max (0, std::max (0, h - 76) - 35);
            const auto colW = std::max (260, bodyW * 255 / 1000);
            const auto middle = l.panelBC.getWidth();
            const auto rest = bodyH - std::min (bodyH, 42);
            const auto size = std::min (rest * 48 / 100, middle - 126);

            ASSERT_EQ (l.columnWidth, colW) << w << " x " << h;
            ASSERT_EQ (l.monitorSize, size) << w << " x " << h;
            ASSERT_EQ (l.monitorBounds, computeMonitorBounds (w, h));
            // The monitor and a strip 96 wider than it are centred in the middle panel; at the
            // opening size, 316 + 274 - 368 / 2 = 406.
            ASSERT_EQ (l.monitorBounds.getX(), l.panelBC.getX() + middle / 2 - (size + 96) / 2);
        }
    }
}

TEST (EditorLayout, WindowsBelowTheLimitsShrinkPiecesToZeroNotBelow)
{
    for (const auto w : { 0, 30, 100, 300, 600, 689, 690, 800 })
    {
        for (const auto h : { 0, 20, 50, 100, 300 })
        {
            SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
            const auto l = computeEditorLayout (w, h);

            for (const auto& r : { l.headerBand, l.headerStrip, l.footerBand, l.footerStrip, l.bodyArea, l.panelA, l.panelBC, l.panelD, l.sectionBArea, l.sectionCArea })
            {
                EXPECT_GE (r.getWidth(), 0);
                EXPECT_GE (r.getHeight(), 0);
            }

            // The fader's height is the monitor's size minus 8, but never below 190; for example,
            // 272 gives 264.
            EXPECT_EQ (l.faderBounds.getHeight(), std::max (190, l.monitorSize - 8));
            EXPECT_GE (l.faderBounds.getHeight(), 190);
            // The monitor's size goes negative exactly when the middle panel is narrower than 126,
            // since the other term of its min is never negative.
            EXPECT_EQ (l.monitorSize < 0, l.panelBC.getWidth() < 126) << l.monitorSize;
        }
    }
}

TEST (EditorLayout, ChildrenAtTheOpeningSizeInBothWrappers)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE (type);
        EditorHarness h (type);
        auto& editor = h.makeEditor();
        const auto standalone = type == juce::AudioProcessor::wrapperType_Standalone;

        EXPECT_EQ (editor.getMonitorBounds(), R (406, 120, 272, 272));
        EXPECT_EQ (editor.getFaderBounds(), R (692, 124, 82, 264));

        EXPECT_EQ (Access::tempoBox (editor).getBounds(), R (682, 13, 140, 40));
        EXPECT_EQ (Access::presetBox (editor).getBounds(), R (828, 13, 220, 40));
        EXPECT_EQ (Access::mutateButton (editor).getBounds(), R (1054, 13, 104, 40));
        EXPECT_EQ (Access::playButton (editor).getBounds(), R (1056, 689, 112, 27));
        // Only the standalone wrapper shows the load-sample button; the status label gives up 138
        // pixels for it, the button's 132 plus a 6-pixel gap.
        EXPECT_EQ (Access::statusLabel (editor).getBounds(), standalone ? R (312, 689, 596, 27) : R (312, 689, 734, 27));
        EXPECT_EQ (Access::loadSampleButton (editor).getBounds(), standalone ? R (918, 689, 132, 27) : R());
        EXPECT_EQ (Access::effectFader (editor)->getBounds(), R (692, 124, 82, 264));

        // Knobs 0 to 5 fill panel A, 6 to 8 section B, 9 to 12 section C, and 13 to 19 panel D.
        expectRows (editor, { 0, 6, 18, 282, 115, 94 });
        expectRows (editor, { 13, 7, 880, 282, 115, 80 });
        expectRows (editor, { 6, 3, 328, 256, 408, 90 });
        expectRows (editor, { 9, 4, 602, 250, 408, 67 });
    }
}

TEST (EditorLayout, AtTheMinimumSizeTheLastFractureRowOverhangsThePanel)
{
    EditorHarness h;
    auto& editor = h.makeEditor();
    editor.setSize (1000, 620);

    EXPECT_EQ (Access::effectFader (editor)->getBounds(), R (578, 124, 82, 216));
    expectRows (editor, { 0, 6, 18, 248, 115, 77 });
    expectRows (editor, { 13, 7, 734, 248, 115, 66 });
    expectRows (editor, { 6, 3, 294, 200, 360, 73 });
    expectRows (editor, { 9, 4, 512, 194, 360, 58 });

    const auto last = Access::knobs (editor)[12]->getBounds();
    EXPECT_EQ (last.getBottom(), 592);
    // The last row ends at 360 + 4 x 58 = 592, while the panel ends at 76 + 509 = 585.
    EXPECT_EQ (last.getBottom() - computeEditorLayout (1000, 620).panelBC.getBottom(), 7);

    editor.setSize (1540, 940);
    EXPECT_EQ (Access::effectFader (editor)->getBounds(), R (925, 124, 82, 369));
}

TEST (EditorLayout, ResizedWithoutKnobsOrFaderPlacesOnlyTheHeaderAndFooter)
{
    // As during construction, when the resize limits first lay the editor out.
    EditorHarness h;
    auto& editor = h.makeEditor();

    std::vector<std::unique_ptr<ParameterKnob>> knobs;
    std::vector<int> sections;
    std::unique_ptr<MasterEffectFader> fader;
    // Moves the controls out so the editor's own vectors and fader are empty while it resizes.
    std::swap (knobs, Access::knobs (editor));
    std::swap (sections, Access::knobSections (editor));
    std::swap (fader, Access::effectFader (editor));

    // Zeroed bounds make any placement by the resize visible afterwards.
    for (auto& knob : knobs)
        knob->setBounds ({});
    fader->setBounds ({});

    editor.setSize (1000, 620);

    EXPECT_EQ (Access::mutateButton (editor).getBounds(), R (874, 13, 104, 40));
    EXPECT_EQ (Access::presetBox (editor).getBounds(), R (648, 13, 220, 40));
    EXPECT_EQ (Access::tempoBox (editor).getBounds(), R (502, 13, 140, 40));
    EXPECT_EQ (Access::playButton (editor).getBounds(), R (876, 589, 112, 27));
    EXPECT_EQ (Access::loadSampleButton (editor).getBounds(), R (738, 589, 132, 27));
    EXPECT_EQ (Access::statusLabel (editor).getBounds(), R (312, 589, 416, 27));

    // The moved-out controls still have empty bounds, so the resize never reached them.
    for (auto& knob : knobs)
        EXPECT_TRUE (knob->getBounds().isEmpty());
    EXPECT_TRUE (fader->getBounds().isEmpty());

    // Restores the editor's members so it is destroyed holding its controls as built.
    std::swap (knobs, Access::knobs (editor));
    std::swap (sections, Access::knobSections (editor));
    std::swap (fader, Access::effectFader (editor));
}
