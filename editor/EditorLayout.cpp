/*
 * Turns the editor's width and height into every rectangle it uses. measureBody and
 * computeMonitorSize give the shared sizes. computeEditorLayout builds the header, footer, three
 * panels, monitor, fader and lower sections from them. computeMonitorBounds repeats the column
 * arithmetic on its own, so paint and getFaderBounds can get the monitor square without building
 * the whole layout. resized places the controls in the layout, and layoutSection stacks each
 * section's knobs in rows.
 */
#include "editor/EditorLayout.h"

#include "editor/QuillwarpAudioProcessorEditor.h"
#include "processor/QuillwarpAudioProcessor.h"

namespace
{
constexpr auto headerHeight = 66;
constexpr auto footerHeight = 35;
constexpr auto bodyLeft = 12;
constexpr auto bodyTop = 76;
constexpr auto panelGap = 10;
constexpr auto minimumColumnWidth = 260;
constexpr auto monitorTitleZone = 42;
constexpr auto faderGap = 14;
constexpr auto faderWidth = 82;
constexpr auto minimumFaderHeight = 190;
// The monitor and the fader beside it (14 px gap, 82 px fader) are centred together.
constexpr auto monitorCompanionWidth = faderGap + faderWidth;
constexpr auto sectionTitleHeight = 35;

struct BodyMeasures
{
    int bodyW;
    int bodyH;
    int colW;
};

// Example: 1180 x 720 gives bodyW 1156, bodyH 720 - 76 - 35 = 609 and colW 1156 * 0.255 = 294.78,
// truncated to 294; for a body under 1020 px the 260 px floor decides.
BodyMeasures measureBody (int width, int height)
{
    const auto bodyW = juce::jmax (0, width - 2 * bodyLeft);
    const auto bodyH = juce::jmax (0, juce::jmax (0, height - bodyTop) - footerHeight);
    // Single precision and truncated, as the panels have always been sized.
    const auto colW = juce::jmax (minimumColumnWidth, (int) ((float) bodyW * 0.255f));
    return { bodyW, bodyH, colW };
}

// At 1180 x 720, (609 - 42) * 0.48 = 272.16 gives 272, well under the cap of 548 - 126 = 422; a
// narrow middle panel makes the cap win and can drive the side negative.
int computeMonitorSize (int bodyH, int middleWidth)
{
    const auto top = juce::jmin (bodyH, monitorTitleZone);
    return juce::jmin ((int) ((float) (bodyH - top) * 0.48f), middleWidth - 126);
}
} // namespace

juce::Rectangle<int> computeMonitorBounds (int width, int height)
{
    const auto body = measureBody (width, height);
    // The jmin clamps mirror how removeFromLeft and removeFromRight stop at the width in
    // computeEditorLayout, so middleWidth equals panelBC's width: 548 at 1180 x 720.
    const auto leftPart = juce::jmin (body.bodyW, body.colW + panelGap);
    const auto rest = body.bodyW - leftPart;
    const auto middleWidth = rest - juce::jmin (rest, body.colW + panelGap);
    const auto top = juce::jmin (body.bodyH, monitorTitleZone);
    const auto size = computeMonitorSize (body.bodyH, middleWidth);

    // Monitor and fader are centred as one block: at 1180 x 720 the panel's centre is 12 + 304 +
    // 274 = 590 and the block is 272 + 96 = 368 wide, so x = 590 - 184 = 406, and y = 42 + 76 + 2
    // = 120.
    return { bodyLeft + leftPart + middleWidth / 2 - (size + monitorCompanionWidth) / 2,
             top + bodyTop + 2,
             size,
             size };
}

juce::Rectangle<int> computeFaderBounds (juce::Rectangle<int> monitorBounds)
{
    // A 272 px monitor gives a 264 px fader, inset 4 px at top and bottom; below 198 px the 190 px
    // floor holds and the fader runs past the monitor's bottom.
    return { monitorBounds.getRight() + faderGap,
             monitorBounds.getY() + 4,
             faderWidth,
             juce::jmax (minimumFaderHeight, monitorBounds.getHeight() - 8) };
}

EditorLayout computeEditorLayout (int width, int height)
{
    EditorLayout layout;

    layout.headerBand = { 0, 0, width, juce::jmin (height, headerHeight) };
    layout.headerStrip = layout.headerBand.reduced (22, 13);
    layout.footerBand = { 0, height - juce::jmin (height, footerHeight), width, juce::jmin (height, footerHeight) };
    layout.footerStrip = layout.footerBand.reduced (12, 4);

    const auto body = measureBody (width, height);
    layout.columnWidth = body.colW;
    layout.bodyArea = { bodyLeft, bodyTop, body.bodyW, body.bodyH };

    auto rest = layout.bodyArea;
    layout.panelA = rest.removeFromLeft (body.colW);
    rest.removeFromLeft (panelGap);
    layout.panelD = rest.removeFromRight (body.colW);
    rest.removeFromRight (panelGap);
    layout.panelBC = rest;

    const auto middleWidth = layout.panelBC.getWidth();
    layout.monitorSize = computeMonitorSize (body.bodyH, middleWidth);
    layout.monitorBounds = computeMonitorBounds (width, height);
    layout.faderBounds = computeFaderBounds (layout.monitorBounds);
    // At 1180 x 720 this is 42 + 12 + 272 = 326, so the lower sections start 326 px into the body;
    // short windows are capped at the body height.
    layout.lowerMiddleHeight = juce::jmin (body.bodyH, juce::jmin (body.bodyH, monitorTitleZone) + 12 + layout.monitorSize);

    // Sections 1 and 2 sit under the monitor; the area reaches up by a title strip that
    // layoutSection keeps free, so their first rows start just below the monitor.
    auto lowerArea = layout.panelBC.withTrimmedTop (layout.lowerMiddleHeight).reduced (6, 2);
    // At 1180 x 720 the top moves from 404 to 369, and layoutSection's 35 px title and 4 px gap
    // put the first row at 408, below the monitor's bottom at 392.
    lowerArea = lowerArea.withTop (lowerArea.getY() - sectionTitleHeight);
    layout.sectionBArea = lowerArea.removeFromLeft (lowerArea.getWidth() / 2);
    lowerArea.removeFromLeft (6);
    layout.sectionCArea = lowerArea;

    return layout;
}

//==============================================================================
juce::Rectangle<int> QuillwarpAudioProcessorEditor::getMonitorBounds() const
{
    return computeMonitorBounds (getWidth(), getHeight());
}

juce::Rectangle<int> QuillwarpAudioProcessorEditor::getFaderBounds() const
{
    return computeFaderBounds (getMonitorBounds());
}

void QuillwarpAudioProcessorEditor::resized()
{
    const auto layout = computeEditorLayout (getWidth(), getHeight());

    // The left of the header is left free for the painted badge and title.
    auto header = layout.headerStrip;
    header.removeFromLeft (470);
    // Controls come off the right: 104 + 6 + 220 + 6 + 140 = 476 px, so below a 990 px window the
    // strip left after the 470 px reserve is too narrow and the tempo box shrinks first.
    mutateButton.setBounds (header.removeFromRight (104));
    header.removeFromRight (6);
    presetBox.setBounds (header.removeFromRight (220));
    header.removeFromRight (6);
    tempoBox.setBounds (header.removeFromRight (140));

    auto footer = layout.footerStrip;
    playButton.setBounds (footer.removeFromRight (112));

    if (ownerProcessor.isStandalone())
    {
        footer.removeFromRight (6);
        loadSampleButton.setBounds (footer.removeFromRight (132));
    }

    footer.removeFromRight (10);
    // The painted caution plate takes the left of the footer.
    footer.removeFromLeft (300);
    statusLabel.setBounds (footer);

    layoutSection (layout.panelA, 0);
    layoutSection (layout.panelD, 3);

    // The first call comes from the resize limits, before the fader exists.
    if (effectFader != nullptr)
        effectFader->setBounds (layout.faderBounds);

    layoutSection (layout.sectionBArea, 1);
    layoutSection (layout.sectionCArea, 2);
}

void QuillwarpAudioProcessorEditor::layoutSection (juce::Rectangle<int> area, int section)
{
    constexpr auto minimumRowHeight = 58;

    const auto title = juce::jmin (area.getHeight(), sectionTitleHeight);
    const auto x = area.getX() + 6;
    const auto width = juce::jmax (0, area.getWidth() - 12);
    const auto firstRowY = area.getY() + title + 4;
    const auto availableHeight = juce::jmax (0, area.getHeight() - title - 8);

    std::vector<ParameterKnob*> sectionKnobs;

    // knobSections runs parallel to knobs and needs an entry for each knob; a section's knobs keep
    // their order, top to bottom.
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobSections[i] == section)
            sectionKnobs.push_back (knobs[i].get());

    const auto count = (int) sectionKnobs.size();
    // Rows keep a usable height even where that runs them past the area's bottom.
    const auto rowHeight = juce::jmax (minimumRowHeight, availableHeight / juce::jmax (1, count));

    for (int j = 0; j < count; ++j)
        sectionKnobs[(size_t) j]->setBounds (x, firstRowY + j * rowHeight, width, rowHeight);
}
