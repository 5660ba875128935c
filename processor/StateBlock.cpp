#include "processor/StateBlock.h"

#include "processor/FactoryPresets.h"
#include "processor/QuillwarpAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace
{
const juce::Identifier programProperty { "program" };
const juce::Identifier parameterType { "PARAM" };
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

// Reads an integer from text as juce::String::getIntValue does (leading whitespace, an optional
// minus, the digits that follow, wrapping at 32 bits), without its signed overflow on INT_MIN.
int readWholeNumber (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    auto remaining = trimmed.getCharPointer();
    const auto negative = *remaining == '-';

    if (negative)
        ++remaining;

    std::uint32_t magnitude = 0;

    for (auto c = remaining.getAndAdvance(); c >= '0' && c <= '9'; c = remaining.getAndAdvance())
        magnitude = magnitude * 10u + static_cast<std::uint32_t> (c - '0');

    return static_cast<int> (negative ? 0u - magnitude : magnitude);
}

// JUCE reads the text "nan" as a number; a NaN would pass through a parameter's range untouched
// and silence the engine, so such a value counts as missing and the parameter takes its default.
void removeValuesThatAreNotNumbers (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : state)
    {
        if (! child.hasProperty (parameterValueProperty))
            continue;

        if (parameters.getParameter (child.getProperty (parameterIdProperty).toString()) == nullptr)
            continue;

        if (std::isnan (static_cast<float> (child.getProperty (parameterValueProperty))))
            child.removeProperty (parameterValueProperty, nullptr);
    }
}

// A block may lack a parameter's child. The parameter tree state would append an empty child for
// it and so reset it to its default; appending the child with the present value keeps the value,
// and the next save writes it rather than an empty child that would restore as the default.
void addChildrenForMissingParameters (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    juce::StringArray missing;

    for (auto* parameter : parameters.processor.getParameters())
    {
        if (const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! state.getChildWithProperty (parameterIdProperty, ranged->paramID).isValid())
                missing.add (ranged->paramID);
    }

    // In the order in which the parameter tree state appends them itself.
    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (parameterType);
        child.setProperty (parameterIdProperty, id, nullptr);
        child.setProperty (parameterValueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
        state.appendChild (child, nullptr);
    }
}

// JUCE's XML parser never returns from text that follows a processing instruction inside an
// element ("<a><?x?>b</a>"). A save holds only the declaration at the start, so any other
// instruction marks text that is not a state block.
bool hasProcessingInstructionAfterDeclaration (std::string_view text)
{
    auto rest = text;
    const auto start = rest.find_first_not_of (" \t\r\n");

    if (start != std::string_view::npos && rest.substr (start, 2) == "<?")
    {
        const auto declarationEnd = rest.find ("?>", start + 2);

        if (declarationEnd == std::string_view::npos)
            return false;

        rest = rest.substr (declarationEnd + 2);
    }

    return rest.find ("<?") != std::string_view::npos;
}
} // namespace

juce::ValueTree parseStateTree (const void* data, int sizeInBytes, const juce::Identifier& expectedType)
{
    constexpr std::uint32_t magic = 0x21324356; // "VC2!"
    constexpr auto headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    // A count with its top bit set reads as negative and is refused like 0.
    const auto count = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (count <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerSize;
    const auto* end = text + std::min (count, sizeInBytes - headerSize);
    const auto length = static_cast<int> (std::find (text, end, '\0') - text);

    // JUCE's text functions step over a multi-byte sequence without looking at its bytes, so a
    // broken one near the end would carry the XML parser past the text. No save holds one.
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return {};

    if (hasProcessingInstructionAfterDeclaration ({ text, static_cast<size_t> (length) }))
        return {};

    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (text, length)))
    {
        auto tree = juce::ValueTree::fromXml (*xml);

        if (tree.isValid() && tree.hasType (expectedType))
            return tree;
    }

    return {};
}

void QuillwarpAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programProperty, getCurrentProgram(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
    else
        destData.reset();
}

void QuillwarpAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = parseStateTree (data, sizeInBytes, apvts.state.getType());

    if (! state.isValid())
        return;

    const auto lastProgram = static_cast<int> (factoryPresets.size()) - 1;
    const auto program = readWholeNumber (state.getProperty (programProperty, 0).toString());
    currentProgram.store (juce::jlimit (0, lastProgram, program), std::memory_order_relaxed);

    removeValuesThatAreNotNumbers (state, apvts);
    addChildrenForMissingParameters (state, apvts);
    apvts.replaceState (state);
}
