#pragma once

#include <juce_graphics/juce_graphics.h>

// Every font of the editor comes from here: the default sans-serif typeface in a named style
// ("Bold", "Regular") at a given height. Kept in one place so that moving to a newer JUCE's
// font options touches only this function.
inline juce::Font makeEditorFont (const juce::String& styleName, float height)
{
    return { juce::Font::getDefaultSansSerifFontName(), styleName, height };
}
