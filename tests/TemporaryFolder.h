#pragma once

#include <juce_core/juce_core.h>

// A folder of its own for one test's files. ctest runs tests in parallel processes, so the name is
// unique: two tests must never share (and delete) one folder.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const juce::String& prefix = "quillwarp-test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder;
};
