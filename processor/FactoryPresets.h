#pragma once

#include <array>
#include <cstddef>

struct FactoryPreset
{
    struct Value
    {
        const char* id;
        float value;
    };

    const char* name;
    const Value* values;
    std::size_t numValues;
};

// Filled in with the programs themselves in the programs change.
extern const std::array<FactoryPreset, 8> factoryPresets;
