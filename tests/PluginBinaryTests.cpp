/*
 * Loads the built VST3 and LV2 binaries into the test process to check that they link completely
 * and export their entry points. It then runs lv2info over the LV2 bundle and checks that it lists
 * the 22 parameters as writable. Every path comes from the artefacts folder fixed at compile time.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
const std::string artefacts = QUILLWARP_ARTEFACTS_DIR;

// RTLD_NOW resolves every symbol at once, so a missing codec or JUCE symbol fails here, not in a host.
void expectLoads (const std::string& path, const char* entryPoint)
{
    // Clears any earlier error, so the message printed on failure belongs to this dlopen.
    dlerror();
    // RTLD_LOCAL keeps this library's symbols from serving later loads, so the second binary
    // cannot borrow symbols from the first.
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    // EXPECT rather than ASSERT, so a missing entry point still reaches dlclose.
    EXPECT_NE (dlsym (handle, entryPoint), nullptr) << entryPoint;
    dlclose (handle);
}
} // namespace

TEST (PluginBinaries, Vst3LoadsWithEverySymbolResolved)
{
    expectLoads (artefacts + "/VST3/Quillwarp.vst3/Contents/x86_64-linux/Quillwarp.so", "GetPluginFactory");
}

TEST (PluginBinaries, Lv2LoadsWithEverySymbolResolved)
{
    expectLoads (artefacts + "/LV2/Quillwarp.lv2/libQuillwarp.so", "lv2_descriptor");
}

TEST (PluginBinaries, Lv2InfoListsTheTwentyTwoParameters)
{
    const std::string ttl = ::testing::TempDir() + "quillwarp-lv2info.ttl";
    // Removes the file left by an earlier run, which could pass the test even if lv2info wrote
    // nothing.
    std::remove (ttl.c_str());

    const auto command = "LV2_PATH='" + artefacts + "/LV2' lv2info -p '" + ttl + "' urn:ovik:quillwarp > /dev/null";
    ASSERT_EQ (std::system (command.c_str()), 0);

    std::ifstream file (ttl);
    const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    // lv2info describes each parameter as writable by the host; count those statements.
    const auto writable = text.find ("patch#writable");
    ASSERT_NE (writable, std::string::npos);
    const auto end = text.find (';', writable);
    // The section runs from the predicate to the first ';', which ends its list of objects, one
    // parameter URI each.
    const auto section = text.substr (writable, end - writable);

    // clang-format off
    const char* ids[] { "input", "drive", "crush", "reduce", "ring", "ringFreq", "resonance", "resFreq",
                        "resDecay", "glitch", "division", "reverse", "delay", "delayTime", "feedback", "tone",
                        "spectralWave", "spectralRate", "tempoSource", "chaos", "mix", "output" };
    // clang-format on

    size_t count = 0;
    for (auto pos = section.find ("<urn:ovik:quillwarp:"); pos != std::string::npos; pos = section.find ("<urn:ovik:quillwarp:", pos + 1))
        ++count;
    EXPECT_EQ (count, 22u);

    // The closing '>' makes each match exact, so "ring" is not found inside "ringFreq".
    for (const auto* id : ids)
        EXPECT_NE (section.find (std::string ("<urn:ovik:quillwarp:") + id + ">"), std::string::npos) << id;
}
