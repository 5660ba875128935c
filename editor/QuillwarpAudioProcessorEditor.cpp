#include "editor/QuillwarpAudioProcessorEditor.h"

#include "processor/QuillwarpAudioProcessor.h"

QuillwarpAudioProcessorEditor::QuillwarpAudioProcessorEditor (QuillwarpAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit), ownerProcessor (processorToEdit)
{
    setSize (1180, 720);
}

QuillwarpAudioProcessorEditor::~QuillwarpAudioProcessorEditor() = default;
