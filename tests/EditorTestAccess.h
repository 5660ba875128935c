/*
 * Gives editor tests direct access to the editor's controls, monitor state and timer, builds a
 * processor under a chosen wrapper type with its editor made on request, and writes small WAV
 * files for sample loading. The harness constructs the wrapper scope before the processor, so the
 * processor is built under that type. Members are destroyed in reverse order, so the editor goes
 * first, then the processor, and the wrapper scope last.
 */
#pragma once

#include "editor/QuillwarpAudioProcessorEditor.h"
#include "tests/ProcessorTestAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Reaches the editor's controls and monitor model where a test must see them directly.
struct QuillwarpEditorTestAccess
{
    using Editor = QuillwarpAudioProcessorEditor;

    static QuillwarpLookAndFeel& lookAndFeel (Editor& e) { return e.lookAndFeel; }
    static juce::ComboBox& presetBox (Editor& e) { return e.presetBox; }
    static juce::ComboBox& tempoBox (Editor& e) { return e.tempoBox; }
    static juce::TextButton& mutateButton (Editor& e) { return e.mutateButton; }
    static juce::TextButton& loadSampleButton (Editor& e) { return e.loadSampleButton; }
    static juce::TextButton& playButton (Editor& e) { return e.playButton; }
    static juce::Label& statusLabel (Editor& e) { return e.statusLabel; }
    static std::vector<std::unique_ptr<ParameterKnob>>& knobs (Editor& e) { return e.knobs; }
    static std::vector<int>& knobSections (Editor& e) { return e.knobSections; }
    static std::unique_ptr<MasterEffectFader>& effectFader (Editor& e) { return e.effectFader; }
    static std::unique_ptr<juce::FileChooser>& fileChooser (Editor& e) { return e.fileChooser; }

    static std::array<float, signalHistoryLength>& signalHistory (Editor& e) { return e.signalHistory; }
    static ParameterSnapshot& paramSnapshot (Editor& e) { return e.paramSnapshot; }
    static float& rmsEnvelope (Editor& e) { return e.rmsEnvelope; }
    static float& peakEnvelope (Editor& e) { return e.peakEnvelope; }
    static float& activityEnvelope (Editor& e) { return e.activityEnvelope; }
    static float& monitorPhase (Editor& e) { return e.monitorPhase; }

    // Runs one timer callback directly, so tests can step the monitor without a message loop.
    static void tick (Editor& e) { e.timerCallback(); }
    static bool isTimerRunning (Editor& e) { return e.isTimerRunning(); }
    static int timerInterval (Editor& e) { return e.getTimerInterval(); }
    static void chooseSample (Editor& e) { e.chooseSample(); }
};

// A processor built in the given wrapper, and its editor, made on request so a test can set
// the processor up first.
struct EditorHarness
{
    // Defaults to the standalone wrapper, the one that shows the load-sample button.
    explicit EditorHarness (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Standalone)
        : wrapper (type)
    {
    }

    QuillwarpAudioProcessorEditor& makeEditor()
    {
        // Replaces any earlier editor; it is called after the processor is set up.
        editor = std::make_unique<QuillwarpAudioProcessorEditor> (processor);
        return *editor;
    }

    // Declared first, so its wrapper type is in force for the processor's whole lifetime.
    ScopedWrapperType wrapper;
    QuillwarpAudioProcessor processor;
    std::unique_ptr<QuillwarpAudioProcessorEditor> editor;
};

// Writes a short mono 16-bit WAV of a quiet sine into the given file.
inline bool writeTestWav (const juce::File& file, int numSamples = 4410, double sampleRate = 44100.0)
{
    // A juce::FileOutputStream on an existing file writes at its end, so the old file is removed
    // first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 16, {}, 0));

    // Returns false if no writer could be made or the write fails.
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}
