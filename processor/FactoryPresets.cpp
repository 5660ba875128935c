/*
 * Defines the eight-entry factory preset table declared in the header.
 */
#include "processor/FactoryPresets.h"

const std::array<FactoryPreset, 8> factoryPresets {};
