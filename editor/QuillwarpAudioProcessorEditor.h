#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuillwarpAudioProcessor;

class QuillwarpAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuillwarpAudioProcessorEditor (QuillwarpAudioProcessor& processorToEdit);
    ~QuillwarpAudioProcessorEditor() override;

private:
    QuillwarpAudioProcessor& ownerProcessor;
};
