#include "processor/QuillwarpAudioProcessor.h"

void QuillwarpAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void QuillwarpAudioProcessor::setStateInformation (const void*, int) {}
