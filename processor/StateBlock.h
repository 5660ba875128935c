#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The tree held in a saved state block, or an invalid tree when the bytes are not a block whose
// root has the expected type.
juce::ValueTree parseStateTree (const void* data, int sizeInBytes, const juce::Identifier& expectedType);
