#include "editor/QuillwarpAudioProcessorEditor.h"

#include "processor/QuillwarpAudioProcessor.h"

namespace
{
// JUCE 7.0.5 has no ready-made "OK" box options; this builds the same box, and is the one place
// to swap for the framework's own factory later.
juce::MessageBoxOptions makeWarningBoxOptions (const juce::String& title,
                                               const juce::String& message,
                                               juce::Component* associatedComponent)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle (title)
        .withMessage (message)
        .withButton (TRANS ("OK"))
        .withAssociatedComponent (associatedComponent);
}
} // namespace

std::function<void (const juce::MessageBoxOptions&)> QuillwarpAudioProcessorEditor::showWarningBox = [] (const juce::MessageBoxOptions& options)
{
    juce::NativeMessageBox::showAsync (options, nullptr);
};

void QuillwarpAudioProcessorEditor::applySelectedPreset()
{
    // Nothing selected gives ID 0, which the processor ignores as an index out of range.
    ownerProcessor.setCurrentProgram (presetBox.getSelectedId() - 1);
}

void QuillwarpAudioProcessorEditor::mutatePreset()
{
    ownerProcessor.mutateCurrentPreset();

    // A host or a restored state may have changed the program since the box was last set;
    // showing it must not apply it again.
    presetBox.setSelectedId (ownerProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
    repaint();
}

void QuillwarpAudioProcessorEditor::chooseSample()
{
    const auto musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    fileChooser = std::make_unique<juce::FileChooser> ("Load an audio sample",
                                                       musicFolder,
                                                       "*.wav;*.aif;*.aiff;*.flac;*.ogg",
                                                       true,
                                                       false,
                                                       this);

    constexpr auto launchFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // The dialog may outlive the editor; the callback holds nothing but a safe pointer to it.
    auto onResult = [safeEditor = juce::Component::SafePointer<QuillwarpAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
    {
        onSampleChosen (safeEditor, chooser.getResult());
    };

    fileChooser->launchAsync (launchFlags, std::move (onResult));
}

void QuillwarpAudioProcessorEditor::onSampleChosen (juce::Component::SafePointer<QuillwarpAudioProcessorEditor> editor,
                                                    const juce::File& chosenFile)
{
    if (editor == nullptr || chosenFile == juce::File())
        return;

    juce::String message;

    if (! editor->ownerProcessor.loadSample (chosenFile, message))
        showWarningBox (makeWarningBoxOptions ("Could not load sample", message, editor.getComponent()));
}

void QuillwarpAudioProcessorEditor::togglePlayback()
{
    if (! ownerProcessor.isStandalone())
        return;

    ownerProcessor.setSamplePlaying (! ownerProcessor.isSamplePlaying());
}
