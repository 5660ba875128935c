#include "editor/QuillwarpAudioProcessorEditor.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIds.h"
#include "processor/QuillwarpAudioProcessor.h"

namespace
{
struct KnobRow
{
    const char* parameterID;
    const char* labelText;
    int section;
};

// Section 0 is panel A, 1 and 2 share the middle panel under the monitor, 3 is panel D.
constexpr KnobRow knobTable[] {
    { ParameterIds::input, "INPUT LEVEL", 0 },
    { ParameterIds::drive, "DRIVE / SAT", 0 },
    { ParameterIds::crush, "BIT DAMAGE", 0 },
    { ParameterIds::reduce, "SAMPLE DIV", 0 },
    { ParameterIds::ring, "RING MIX", 0 },
    { ParameterIds::ringFreq, "CARRIER HZ", 0 },
    { ParameterIds::resonance, "BODY MIX", 1 },
    { ParameterIds::resFreq, "BODY PITCH", 1 },
    { ParameterIds::resDecay, "BODY DECAY", 1 },
    { ParameterIds::glitch, "FRACTURE", 2 },
    { ParameterIds::division, "TIME GRID", 2 },
    { ParameterIds::reverse, "REVERSE %", 2 },
    { ParameterIds::chaos, "INSTABILITY", 2 },
    { ParameterIds::delay, "ECHO MIX", 3 },
    { ParameterIds::delayTime, "ECHO TIME", 3 },
    { ParameterIds::feedback, "FEEDBACK", 3 },
    { ParameterIds::tone, "TONE FILTER", 3 },
    { ParameterIds::spectralWave, "SPECTRAL WAVE", 3 },
    { ParameterIds::spectralRate, "WAVE RATE", 3 },
    { ParameterIds::output, "OUTPUT LEVEL", 3 },
};

// Item n of the tempo box stands for choice n - 1 of "tempoSource".
// clang-format off
constexpr const char* tempoItems[] {
    "PROJECT", "60 BPM", "70 BPM", "80 BPM", "90 BPM", "100 BPM",
    "110 BPM", "120 BPM", "128 BPM", "140 BPM", "160 BPM", "180 BPM",
};
// clang-format on

constexpr auto timerIntervalMs = 33;
} // namespace

QuillwarpAudioProcessorEditor::QuillwarpAudioProcessorEditor (QuillwarpAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit), ownerProcessor (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);

    // The limits are applied to the current bounds at once, so resized() first runs here,
    // before any knob or the fader exists.
    setResizable (true, true);
    setResizeLimits (1000, 620, 1540, 940);

    for (size_t i = 0; i < factoryPresets.size(); ++i)
        presetBox.addItem (factoryPresets[i].name, (int) i + 1);

    // Shown, not applied: only a choice by the user loads a program.
    presetBox.setSelectedId (ownerProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.onChange = [this]
    { applySelectedPreset(); };
    addAndMakeVisible (presetBox);

    // The attachment maps choices onto item positions, so the items must exist first.
    for (int i = 0; i < (int) std::size (tempoItems); ++i)
        tempoBox.addItem (tempoItems[i], i + 1);

    tempoAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (ownerProcessor.getApvts(), ParameterIds::tempoSource, tempoBox);
    addAndMakeVisible (tempoBox);

    mutateButton.setColour (juce::TextButton::textColourOffId, colourBackground);
    mutateButton.setColour (juce::TextButton::buttonColourId, colourViolet);
    mutateButton.onClick = [this]
    { mutatePreset(); };
    addAndMakeVisible (mutateButton);

    // Samples are loaded and previewed only in the standalone application; a host plays its own audio.
    const auto standalone = ownerProcessor.isStandalone();

    loadSampleButton.setColour (juce::TextButton::textColourOffId, colourBackground);
    loadSampleButton.setColour (juce::TextButton::buttonColourId, colourMagenta);
    loadSampleButton.onClick = [this]
    { chooseSample(); };
    loadSampleButton.setVisible (standalone);
    addChildComponent (loadSampleButton);

    playButton.setColour (juce::TextButton::textColourOffId, colourBackground);
    playButton.setColour (juce::TextButton::buttonColourId, colourCyan);
    playButton.onClick = [this]
    { togglePlayback(); };
    playButton.setEnabled (standalone);
    playButton.setTooltip (standalone ? "Play or stop the loaded sample" : "Use the DAW transport to start playback");
    addAndMakeVisible (playButton);

    statusLabel.setFont (makeEditorFont ("Bold", 9.5f));
    statusLabel.setColour (juce::Label::textColourId, colourCyan.withAlpha (0.82f));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (statusLabel);

    for (const auto& row : knobTable)
        addKnob (row.parameterID, row.labelText, row.section);

    effectFader = std::make_unique<MasterEffectFader> (ownerProcessor.getApvts(), lookAndFeel);
    addAndMakeVisible (*effectFader);

    setSize (1180, 720);

    // The first frame already shows a step of the parameter values rather than all zeros.
    updateParameterSnapshot();
    startTimer (timerIntervalMs);
}

QuillwarpAudioProcessorEditor::~QuillwarpAudioProcessorEditor()
{
    // Dropped before the controls go, so the look-and-feel member outlives every user of it.
    setLookAndFeel (nullptr);
}

void QuillwarpAudioProcessorEditor::addKnob (const juce::String& parameterID, const juce::String& labelText, int section)
{
    auto knob = std::make_unique<ParameterKnob> (ownerProcessor.getApvts(), parameterID, labelText, lookAndFeel);
    addAndMakeVisible (*knob);
    knobSections.push_back (section);
    knobs.push_back (std::move (knob));
}
