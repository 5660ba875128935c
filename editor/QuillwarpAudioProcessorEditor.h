#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "editor/MasterEffectFader.h"
#include "editor/MonitorModel.h"
#include "editor/ParameterKnob.h"
#include "editor/QuillwarpLookAndFeel.h"

class QuillwarpAudioProcessor;

class QuillwarpAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::Timer
{
public:
    explicit QuillwarpAudioProcessorEditor (QuillwarpAudioProcessor& processorToEdit);
    ~QuillwarpAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<int> getMonitorBounds() const;
    juce::Rectangle<int> getFaderBounds() const;

    // The chooser's result, delivered through a safe pointer because the editor may be gone by then.
    static void onSampleChosen (juce::Component::SafePointer<QuillwarpAudioProcessorEditor> editor,
                                const juce::File& chosenFile);

    // How a load failure reaches the screen: an asynchronous native box. Tests swap it to read
    // the box's title and text without opening a window.
    static std::function<void (const juce::MessageBoxOptions&)> showWarningBox;

private:
    void timerCallback() override;

    void addKnob (const juce::String& parameterID, const juce::String& labelText, int section);
    void layoutSection (juce::Rectangle<int> area, int section);

    void applySelectedPreset();
    void mutatePreset();
    void chooseSample();
    void togglePlayback();

    void updateParameterSnapshot();

    QuillwarpAudioProcessor& ownerProcessor;

    QuillwarpLookAndFeel lookAndFeel;

    juce::ComboBox presetBox;
    juce::ComboBox tempoBox;
    juce::TextButton mutateButton { "MUTATE" };
    juce::TextButton loadSampleButton { "LOAD SAMPLE" };
    juce::TextButton playButton { "PLAY" };
    juce::Label statusLabel;

    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> tempoAttachment;

    std::vector<std::unique_ptr<ParameterKnob>> knobs;
    std::vector<int> knobSections;
    std::unique_ptr<MasterEffectFader> effectFader;

    // The monitor model: advanced by the timer, only read by painting.
    std::array<float, signalHistoryLength> signalHistory {};
    ParameterSnapshot paramSnapshot {};
    float rmsEnvelope = 0.0f;
    float peakEnvelope = 0.0f;
    float activityEnvelope = 0.0f;
    float monitorPhase = 0.0f;

    friend struct QuillwarpEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillwarpAudioProcessorEditor)
};
