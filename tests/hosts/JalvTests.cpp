// jalv, Debian's own LV2 host, runs the built bundle in real time on a JACK server.

#include "HostProcess.h"

#include <gtest/gtest.h>

TEST (Jalv, RunsTheLv2OnJackWithAParameterSetAtStart)
{
    hosts::ScratchFolder scratch;
    hosts::DummyJackServer jack (scratch);
    ASSERT_TRUE (jack.isRunning()) << jack.log();

    // jalv quits when its command input ends, so the input stays open while the test looks at JACK
    // (long enough for a loaded CI machine), then asks for the controls as jalv holds them.
    auto environment = jack.environment();
    environment.push_back (std::string ("LV2_PATH=") + QUILLWARP_ARTEFACTS_DIR + "/LV2");
    hosts::ChildProcess jalv ({ "sh", "-c", "(sleep 10; echo controls; sleep 1) | exec jalv -c ovik_quillwarp_drive=40 urn:ovik:quillwarp" },
                              environment, scratch / "jalv.log");
    ASSERT_TRUE (jalv.started());

    EXPECT_TRUE (hosts::waitUntil ([&]
    {
        const auto ports = jack.ports();
        return ports.contains ("Quillwarp:audio_in_1") && ports.contains ("Quillwarp:audio_in_2")
               && ports.contains ("Quillwarp:audio_out_1") && ports.contains ("Quillwarp:audio_out_2");
    }, std::chrono::seconds (10)))
        << jack.ports();

    ASSERT_EQ (jalv.waitForExit (std::chrono::seconds (20)), 0) << jalv.output();

    const auto output = jalv.output();
    EXPECT_FALSE (output.contains ("unknown control")) << output;
    EXPECT_TRUE (output.contains ("ovik_quillwarp_drive = 40.0")) << output;

    // jalv names each LV2 parameter after its URI.
    const char* ids[] { "input", "drive", "crush", "reduce", "ring", "ringFreq", "resonance", "resFreq",
                        "resDecay", "glitch", "division", "reverse", "delay", "delayTime", "feedback", "tone",
                        "spectralWave", "spectralRate", "tempoSource", "chaos", "mix", "output" };
    for (const auto* id : ids)
        EXPECT_TRUE (output.contains (juce::String ("ovik_quillwarp_") + id + " = ")) << id;
}
