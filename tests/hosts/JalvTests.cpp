// jalv, Debian's own LV2 host, runs the built bundle in real time on a JACK server.

#include "HostProcess.h"

#include <gtest/gtest.h>

// Xlib's macros would break the headers above, so it comes last.
#include "X11Windows.h"

TEST (Jalv, RunsTheLv2OnJackWithAParameterSetAtStart)
{
    hosts::ScratchFolder scratch;
    hosts::DummyJackServer jack (scratch);
    ASSERT_TRUE (jack.isRunning()) << jack.log();

    // jalv quits when its command input ends, so the input stays open until the test has looked at
    // JACK and creates the release file; then it asks for the controls as jalv holds them.
    const auto releaseFile = scratch / "release";
    auto environment = jack.environment();
    environment.push_back (std::string ("LV2_PATH=") + QUILLWARP_ARTEFACTS_DIR + "/LV2");
    hosts::ChildProcess jalv ({ "sh", "-c", "(while [ ! -e \"$0\" ]; do sleep 0.1; done; echo controls; sleep 1) | exec jalv -c ovik_quillwarp_drive=40 urn:ovik:quillwarp", releaseFile.getFullPathName().toStdString() },
                              environment,
                              scratch / "jalv.log");
    ASSERT_TRUE (jalv.started());

    const auto portsAppeared = [&]
    {
        const auto ports = jack.ports();
        return ports.contains ("Quillwarp:audio_in_1") && ports.contains ("Quillwarp:audio_in_2") && ports.contains ("Quillwarp:audio_out_1") && ports.contains ("Quillwarp:audio_out_2");
    };
    // Bounds against a hang, not expectations of speed.
    EXPECT_TRUE (hosts::waitUntil (portsAppeared, std::chrono::seconds (60))) << jack.ports();
    ASSERT_TRUE (releaseFile.create());

    ASSERT_EQ (jalv.waitForExit (std::chrono::seconds (60)), 0) << jalv.output();

    const auto output = jalv.output();
    EXPECT_FALSE (output.contains ("unknown control")) << output;
    EXPECT_TRUE (output.contains ("ovik_quillwarp_drive = 40.0")) << output;

    // jalv names each LV2 parameter after its URI.
    // clang-format off
    const char* ids[] { "input", "drive", "crush", "reduce", "ring", "ringFreq", "resonance", "resFreq",
                        "resDecay", "glitch", "division", "reverse", "delay", "delayTime", "feedback", "tone",
                        "spectralWave", "spectralRate", "tempoSource", "chaos", "mix", "output" };
    // clang-format on
    for (const auto* id : ids)
        EXPECT_TRUE (output.contains (juce::String ("ovik_quillwarp_") + id + " = ")) << id;
}

// jalv's GTK host embeds the plug-in's X11 editor: it opens, shown at 1180 x 720.
TEST (Jalv, ShowsTheEditorInItsGtkHost)
{
    hosts::ScratchFolder scratch;
    hosts::DummyJackServer jack (scratch);
    ASSERT_TRUE (jack.isRunning()) << jack.log();

    const auto displayFile = scratch / "display";
    auto environment = jack.environment();
    environment.push_back (std::string ("LV2_PATH=") + QUILLWARP_ARTEFACTS_DIR + "/LV2");
    environment.push_back ("HOME=" + scratch.path());

    // An X server resets when its last client leaves, and drops a client that is still connecting
    // then: when the test's look at the display ends as jalv connects, jalv finds no display and
    // quits. -noreset keeps the server as it is.
    const auto start = std::to_string (200 + (getpid() + 250) % 500);
    // clang-format off
    hosts::ChildProcess jalv ({ "xvfb-run", "-a", "-n", start, "-s", "-ac -noreset -screen 0 1600x1000x24",
                                "sh", "-c", "echo \"$DISPLAY\" > \"$0\" && exec jalv.gtk3 -s urn:ovik:quillwarp",
                                displayFile.getFullPathName().toStdString() },
                              environment,
                              scratch / "jalv.log");
    // clang-format on
    ASSERT_TRUE (jalv.started());

    // Connects only while it looks: Xlib ends the test process if the server goes away meanwhile.
    const auto editorIsShowing = [&]
    {
        const auto displayName = displayFile.loadFileAsString().trim();
        if (displayName.isEmpty())
            return false;

        auto* display = XOpenDisplay (displayName.toRawUTF8());
        if (display == nullptr)
            return false;

        const auto isTheEditor = [] (Display* d, Window w)
        {
            XWindowAttributes attributes {};
            return XGetWindowAttributes (d, w, &attributes) != 0 && attributes.width == 1180 && attributes.height == 720 && attributes.map_state == IsViewable;
        };
        const auto found = hosts::findWindow (display, DefaultRootWindow (display), isTheEditor);
        XCloseDisplay (display);
        return found != 0;
    };
    const auto editorShown = hosts::waitUntil (editorIsShowing, std::chrono::seconds (60));

    EXPECT_TRUE (editorShown) << jalv.output();
    EXPECT_TRUE (jalv.isRunning()) << jalv.output();
    jalv.stop();
}
