#pragma once

#include <array>
#include <span>

// One factory program: its name and the plain values it writes, in the order it writes them.
struct FactoryPreset
{
    struct Value
    {
        const char* id;
        float value;
    };

    const char* name;
    std::span<const Value> values;
};

// Indexing does not check the index: test it against factoryPresets.size() first.
extern const std::array<FactoryPreset, 8> factoryPresets;
