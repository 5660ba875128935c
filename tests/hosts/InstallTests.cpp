// `cmake --install` puts the three formats where Linux hosts and shells look for them.

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
const std::string buildDir = QUILLWARP_BUILD_DIR;
const std::string cmake = QUILLWARP_CMAKE;

void expectInstalledBundles (const juce::File& vst3Dir, const juce::File& lv2Dir, const juce::File& binDir)
{
    const auto vst3Binary = vst3Dir.getChildFile ("Quillwarp.vst3/Contents/x86_64-linux/Quillwarp.so");
    const auto lv2Bundle = lv2Dir.getChildFile ("Quillwarp.lv2");
    const auto app = binDir.getChildFile ("Quillwarp");

    EXPECT_TRUE (vst3Binary.existsAsFile()) << vst3Binary.getFullPathName();
    EXPECT_TRUE (lv2Bundle.getChildFile ("manifest.ttl").existsAsFile()) << lv2Bundle.getFullPathName();
    EXPECT_TRUE (lv2Bundle.getChildFile ("dsp.ttl").existsAsFile());
    EXPECT_TRUE (lv2Bundle.getChildFile ("libQuillwarp.so").existsAsFile());
    EXPECT_TRUE (app.existsAsFile()) << app.getFullPathName();
    EXPECT_EQ (access (app.getFullPathName().toRawUTF8(), X_OK), 0);
}
} // namespace

// The default install is for whoever runs it: their home is read when installing, not when the
// build was configured, and an LV2 host with no LV2_PATH of its own finds the plug-in there.
TEST (Install, ForTheUserGoesIntoTheirHome)
{
    hosts::ScratchFolder scratch;
    const auto home = scratch / "home";
    home.createDirectory();
    const auto homeEnv = "HOME=" + home.getFullPathName().toStdString();

    const auto log = scratch / "install.log";
    ASSERT_EQ (hosts::run ({ cmake, "--install", buildDir }, { homeEnv }, log), 0) << log.loadFileAsString();

    expectInstalledBundles (home.getChildFile (".vst3"), home.getChildFile (".lv2"), home.getChildFile (".local/bin"));

    const auto lv2info = scratch / "lv2info.log";
    EXPECT_EQ (hosts::run ({ "env", "-u", "LV2_PATH", "lv2info", "urn:ovik:quillwarp" }, { homeEnv }, lv2info), 0)
        << lv2info.loadFileAsString();
}

// A system install goes under the prefix given to `cmake --install`. That layout is chosen when
// configuring, so it is checked on a build tree configured for it that shares this one's artefacts.
TEST (Install, SystemWideGoesUnderThePrefix)
{
    hosts::ScratchFolder scratch;
    const auto tree = scratch / "system-tree";
    const auto prefix = scratch / "prefix";
    const auto log = scratch / "install.log";

    // clang-format off
    ASSERT_EQ (hosts::run ({ cmake, "-S", QUILLWARP_SOURCE_DIR, "-B", tree.getFullPathName().toStdString(),
                             "-DCMAKE_BUILD_TYPE=" QUILLWARP_BUILD_TYPE, "-DQUILLWARP_USER_INSTALL=OFF",
                             "-DQUILLWARP_BUILD_TESTS=OFF", "-DQUILLWARP_BUILD_BENCHMARKS=OFF" },
                           {}, log),
               0)
        << log.loadFileAsString();
    // clang-format on

    // Configuring may already have made an empty artefacts folder there.
    tree.getChildFile ("Quillwarp_artefacts").deleteRecursively();
    ASSERT_TRUE (juce::File (buildDir).getChildFile ("Quillwarp_artefacts").createSymbolicLink (tree.getChildFile ("Quillwarp_artefacts"), true));

    ASSERT_EQ (hosts::run ({ cmake, "--install", tree.getFullPathName().toStdString(), "--prefix", prefix.getFullPathName().toStdString() },
                           { "HOME=" + (scratch / "home").getFullPathName().toStdString() },
                           log),
               0)
        << log.loadFileAsString();

    expectInstalledBundles (prefix.getChildFile ("lib/vst3"), prefix.getChildFile ("lib/lv2"), prefix.getChildFile ("bin"));
    EXPECT_FALSE ((scratch / "home").exists());
}
