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

// A save writes a root with its "program" and whatever attributes the root it restored carried,
// and PARAM children of two attributes: two levels in all. The bounds sit far above that and far
// below the nesting that overflows JUCE's recursive parser (tens of thousands of levels, seconds
// per save long before that) and the attribute counts that make every save crawl.
constexpr int maximumNesting = 32;
constexpr int maximumAttributes = 64;

bool isXmlWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Looks at the markup of a block's text before JUCE's parser sees it and refuses what no save
// writes and the parser cannot be trusted with: a DOCTYPE or any other declaration (its entities
// can refer to themselves, which the parser follows without end), a processing instruction after
// the XML declaration (the parser never returns from some of them), nesting or attribute counts
// beyond the bounds above, and tags it cannot follow. Comments, CDATA and text are passed over.
bool hasMarkupAParserCanTake (std::string_view text)
{
    const auto npos = std::string_view::npos;
    const auto skipWhitespace = [&text] (size_t position)
    {
        while (position < text.size() && isXmlWhitespace (text[position]))
            ++position;

        return position;
    };

    auto position = skipWhitespace (0);

    if (text.substr (position, 2) == "<?")
    {
        const auto declarationEnd = text.find ("?>", position + 2);

        if (declarationEnd == npos)
            return false;

        position = declarationEnd + 2;
    }

    for (auto depth = 0;;)
    {
        position = text.find ('<', position);

        if (position == npos)
            return true;

        const auto markup = text.substr (position);

        if (markup.starts_with ("<!--") || markup.starts_with ("<![CDATA["))
        {
            const auto isComment = markup.starts_with ("<!--");
            const auto closing = text.find (isComment ? "-->" : "]]>", position + (isComment ? 4 : 9));

            if (closing == npos)
                return false;

            position = closing + 3;
            continue;
        }

        if (markup.starts_with ("<!") || markup.starts_with ("<?"))
            return false;

        if (markup.starts_with ("</"))
        {
            const auto closing = text.find ('>', position);

            if (closing == npos)
                return false;

            depth = std::max (0, depth - 1);
            position = closing + 1;
            continue;
        }

        if (++depth > maximumNesting)
            return false;

        const auto isNameEnd = [&text] (size_t at)
        {
            const auto c = text[at];
            return isXmlWhitespace (c) || c == '/' || c == '>' || c == '=' || c == '"' || c == '\'';
        };

        position = position + 1;

        while (position < text.size() && ! isNameEnd (position))
            ++position;

        for (auto attributes = 0;;)
        {
            position = skipWhitespace (position);

            if (position >= text.size())
                return false;

            if (text.substr (position, 2) == "/>")
            {
                --depth;
                position += 2;
                break;
            }

            if (text[position] == '>')
            {
                ++position;
                break;
            }

            const auto nameStart = position;

            while (position < text.size() && ! isNameEnd (position))
                ++position;

            const auto name = text.substr (nameStart, position - nameStart);
            position = skipWhitespace (position);

            if (name.empty() || position >= text.size() || text[position] != '=')
                return false;

            position = skipWhitespace (position + 1);

            if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
                return false;

            const auto closingQuote = text.find (text[position], position + 1);

            if (closingQuote == npos)
                return false;

            position = closingQuote + 1;

            // The program index is added by every save, so it never counts against the bound: a
            // root restored with the most attributes allowed is still accepted once saved again.
            if (name != programProperty.getCharPointer().getAddress() && ++attributes > maximumAttributes)
                return false;
        }
    }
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

    if (! hasMarkupAParserCanTake ({ text, static_cast<size_t> (length) }))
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
