// Renders generated audio through the built LV2 and VST3 plug-ins in real hosts and compares the
// result with the same processor run directly in this process (same block size, same values).

#include "FloatWav.h"
#include "HostProcess.h"

#include "processor/QuillwarpAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>

namespace
{
const std::string artefacts = QUILLWARP_ARTEFACTS_DIR;
const std::string lv2Bundle = artefacts + "/LV2/Quillwarp.lv2";
const std::string lv2Uri = "urn:ovik:quillwarp";

constexpr auto sampleRate = 48000.0;
constexpr auto blockSize = 256;
// Not a whole number of blocks, so the last block is a short one.
constexpr auto numFrames = 48000 + 100;

// Distinct material on both channels: a gliding tone, a second tone and a burst of noise each.
floatwav::Audio makeInput()
{
    floatwav::Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign (2, std::vector<float> (numFrames));

    std::uint32_t noise = 12345;
    double phase = 0.0;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = i / sampleRate;
        phase += 2.0 * juce::MathConstants<double>::pi * (110.0 + 900.0 * t) / sampleRate;
        noise = noise * 1664525u + 1013904223u;
        const auto white = (float) (noise >> 8) / 16777216.0f - 0.5f;
        const auto burst = (i / 4800) % 3 == 1 ? 0.3f * white : 0.0f;

        audio.channels[0][(size_t) i] = 0.4f * (float) std::sin (phase) + burst;
        audio.channels[1][(size_t) i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t) - burst;
    }

    return audio;
}

struct PlainValue
{
    const char* id;
    float value;
};

struct RenderCase
{
    const char* name;
    std::vector<PlainValue> values;
};

// Values on each parameter's grid, so that a host's plain or normalised form of them lands on the
// same raw value. The second case runs every stage, a fixed tempo and a changed output level.
// clang-format off
const std::vector<RenderCase> renderCases {
    { "defaults", {} },
    { "parametersSetByTheHost",
      { { "input", 3.0f }, { "drive", 47.0f }, { "crush", 41.0f }, { "reduce", 5.0f }, { "ring", 30.0f },
        { "ringFreq", 81.0f }, { "resonance", 40.0f }, { "glitch", 84.0f }, { "division", 5.0f },
        { "reverse", 51.0f }, { "delay", 40.0f }, { "delayTime", 24.0f }, { "tone", 5200.0f },
        { "spectralWave", 61.0f }, { "tempoSource", 8.0f }, { "chaos", 36.0f }, { "mix", 90.0f }, { "output", -7.0f } } },
};
// clang-format on

floatwav::Audio renderInProcess (const floatwav::Audio& input, const RenderCase& renderCase)
{
    QuillwarpAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // As both wrappers do with a host's value: to the 0..1 scale, then through the parameter.
    for (const auto& [id, value] : renderCase.values)
    {
        auto* param = processor.getApvts().getParameter (id);
        EXPECT_NE (param, nullptr) << id;
        if (param != nullptr)
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    floatwav::Audio output = input;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.numFrames(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.numFrames() - start);
        buffer.setSize (2, n, false, false, true);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.channels[(size_t) c].data() + start, n);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output.channels[(size_t) c].begin() + start);
    }

    processor.releaseResources();
    return output;
}

float largestDifference (const floatwav::Audio& a, const floatwav::Audio& b)
{
    auto largest = 0.0f;
    for (size_t c = 0; c < a.channels.size(); ++c)
        for (size_t i = 0; i < a.channels[c].size(); ++i)
            largest = std::max (largest, std::abs (a.channels[c][i] - b.channels[c][i]));
    return largest;
}

// The host's output must match the processor run here sample for sample, and must really be the
// effect's output: the same input run through no effect at all would also "match" a host that
// copied its input through.
void expectSameAsInProcess (const floatwav::Audio& input, const floatwav::Audio& hosted, const RenderCase& renderCase)
{
    ASSERT_EQ (hosted.numChannels(), 2);
    ASSERT_EQ (hosted.numFrames(), input.numFrames());

    const auto expected = renderInProcess (input, renderCase);

    for (const auto& channel : hosted.channels)
        for (auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));

    EXPECT_LE (largestDifference (hosted, expected), 1.0e-6f);
    EXPECT_GT (largestDifference (hosted, input), 1.0e-3f) << "the hosted output is the dry input";
}

// A scratch folder holding the generated input as in.wav.
class RenderScratch : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (floatwav::write ((scratch / "in.wav").getFullPathName().toStdString(), input)); }

    std::string file (const char* name) const { return (scratch / name).getFullPathName().toStdString(); }

    // The LV2 host's command for rendering one file of this folder into another; parameter values
    // and state options follow.
    std::vector<std::string> lv2Render (const char* inputName, const char* outputName) const
    {
        return { QUILLWARP_LV2_RENDER, lv2Bundle, lv2Uri, file (inputName), file (outputName), std::to_string (blockSize) };
    }

    // The VST3 host's command for rendering one file of this folder into out.wav. It addresses
    // parameters by index and on the 0..1 scale; a NaN goes as the text "nan", which it reads as NaN.
    std::vector<std::string> vst3Render (const char* inputName, const std::vector<PlainValue>& values) const
    {
        QuillwarpAudioProcessor reference;
        const auto& params = reference.getParameters();
        std::vector<std::string> args { QUILLWARP_VST3_HOST, "--render", file (inputName), file ("out.wav"), std::to_string (blockSize) };

        for (const auto& [id, value] : values)
        {
            auto* param = reference.getApvts().getParameter (id);
            EXPECT_NE (param, nullptr) << id;

            if (param == nullptr)
                continue;

            const auto text = std::isnan (value) ? std::string ("nan") : juce::String (param->convertTo0to1 (value), 9).toStdString();
            args.push_back (std::to_string (params.indexOf (param)) + "=" + text);
        }

        return args;
    }

    hosts::ScratchFolder scratch;
    const floatwav::Audio input = makeInput();
};

class HostRender : public RenderScratch, public ::testing::WithParamInterface<RenderCase>
{
};

using Lv2State = RenderScratch;

TEST_P (HostRender, Lv2ThroughLilvMatchesInProcess)
{
    auto args = lv2Render ("in.wav", "out.wav");
    for (const auto& [id, value] : GetParam().values)
        args.push_back (std::string (id) + "=" + juce::String (value).toStdString());

    const auto log = scratch / "lv2.log";
    ASSERT_EQ (hosts::run (args, {}, log), 0) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("latency: 0\n")) << log.loadFileAsString();

    floatwav::Audio hosted;
    ASSERT_TRUE (floatwav::read (file ("out.wav"), hosted));
    expectSameAsInProcess (input, hosted, GetParam());
}

// The host saves the state of one instance whose parameters it set, and restores it into a new one
// that it sets nothing on: the second renders as the first was set.
TEST_F (Lv2State, SavedFromOneInstanceRestoresIntoAnother)
{
    const auto& renderCase = renderCases[1];
    auto first = lv2Render ("in.wav", "first.wav");
    first.push_back ("--save-state=" + file ("state.ttl"));
    for (const auto& [id, value] : renderCase.values)
        first.push_back (std::string (id) + "=" + juce::String (value).toStdString());

    const auto log = scratch / "lv2.log";
    ASSERT_EQ (hosts::run (first, {}, log), 0) << log.loadFileAsString();
    ASSERT_TRUE ((scratch / "state.ttl").loadFileAsString().contains ("state:state")) << (scratch / "state.ttl").loadFileAsString();

    auto second = lv2Render ("in.wav", "second.wav");
    second.push_back ("--load-state=" + file ("state.ttl"));
    ASSERT_EQ (hosts::run (second, {}, log), 0) << log.loadFileAsString();

    floatwav::Audio restored;
    ASSERT_TRUE (floatwav::read (file ("second.wav"), restored));
    expectSameAsInProcess (input, restored, renderCase);
}

// A host restores whatever a saved song or preset file hands it. Blocks no save could write, with a
// DOCTYPE, deep nesting or a crowd of attributes around a changed "drive", restore nothing: the
// instance saves afterwards exactly as one that was never given them.
TEST_F (Lv2State, HostileBlocksRestoreNothing)
{
    const auto log = scratch / "lv2.log";
    const auto render = [&] (std::vector<std::string> stateOptions)
    {
        auto args = lv2Render ("in.wav", "out.wav");
        args.insert (args.end(), stateOptions.begin(), stateOptions.end());
        return hosts::run (args, {}, log);
    };

    ASSERT_EQ (render ({ "--save-state=" + file ("untouched.ttl") }), 0) << log.loadFileAsString();
    const auto untouched = (scratch / "untouched.ttl").loadFileAsString();

    const std::string drive = R"(<PARAM id="drive" value="77.0"/>)";
    const std::string root = R"(<QUILLWARP_STATE program="1">)";
    std::string attributes;
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string (i) + "=\"1\"";

    const std::string end = "</QUILLWARP_STATE>";
    const std::string selfReferringEntity = R"(<?xml version="1.0"?><!DOCTYPE QUILLWARP_STATE [<!ENTITY a "x&a;">]>)";
    const auto thirtyThousand = [] (const char* tag)
    { return juce::String::repeatedString (tag, 30000).toStdString(); };

    const std::pair<const char*, std::string> blocks[] {
        { "an entity that refers to itself", selfReferringEntity + root + R"(<PARAM id="drive" value="&a;"/>)" + end },
        { "thirty thousand nested elements", root + drive + thirtyThousand ("<Q>") + thirtyThousand ("</Q>") + end },
        { "a hundred thousand attributes", R"(<QUILLWARP_STATE program="1")" + attributes + ">" + drive + end },
    };

    for (const auto& [name, text] : blocks)
    {
        // The block as JUCE's copyXmlToBinary frames it, in the text form the LV2 wrapper stores.
        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);
        block.writeInt ((int) text.size());
        block.write (text.data(), text.size());
        block.writeByte (0);

        const auto opening = untouched.upToFirstOccurrenceOf ("\"", true, false);
        const auto closing = untouched.fromLastOccurrenceOf ("\"", true, false);
        const auto hostile = opening + block.getMemoryBlock().toBase64Encoding() + closing;
        ASSERT_TRUE ((scratch / "hostile.ttl").replaceWithText (hostile));

        const auto exitCode = render ({ "--load-state=" + file ("hostile.ttl"), "--save-state=" + file ("after.ttl") });
        ASSERT_EQ (exitCode, 0) << name << ": " << log.loadFileAsString();
        EXPECT_EQ ((scratch / "after.ttl").loadFileAsString(), untouched) << name;
    }
}

// Huge samples in the input, and values that are not numbers from a host's automation: the hosted
// output stays finite and the same as the processor's here, where a NaN gives the default.
class HostileRender : public RenderScratch
{
protected:
    void SetUp() override
    {
        for (auto& channel : hostileInput.channels)
        {
            channel[1000] = 3.0e38f;
            for (size_t i = 9000; i < 9000 + 24000; ++i)
                channel[i] = i % 2 == 0 ? 3.0e34f : -3.0e34f;
        }
        ASSERT_TRUE (floatwav::write (file ("hostile.wav"), hostileInput));
    }

    void expectFiniteAndSameAsInProcess (const std::vector<std::string>& args)
    {
        const auto log = scratch / "host.log";
        ASSERT_EQ (hosts::run (args, {}, log), 0) << log.loadFileAsString();

        floatwav::Audio hosted;
        ASSERT_TRUE (floatwav::read (file ("out.wav"), hosted));
        expectSameAsInProcess (hostileInput, hosted, renderCase);
    }

    static constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    floatwav::Audio hostileInput = input;
    // clang-format off
    const RenderCase renderCase { "hostile",
      { { "crush", 100.0f }, { "ring", 100.0f }, { "resonance", 100.0f }, { "glitch", 100.0f }, { "delay", 100.0f },
        { "spectralWave", 100.0f }, { "chaos", nan }, { "resFreq", nan }, { "delayTime", nan }, { "tone", nan },
        { "mix", nan }, { "ringFreq", nan }, { "spectralRate", nan }, { "feedback", nan } } };
    // clang-format on
};

TEST_F (HostileRender, Lv2StaysFinite)
{
    auto args = lv2Render ("hostile.wav", "out.wav");
    for (const auto& [id, value] : renderCase.values)
        args.push_back (std::string (id) + "=" + (std::isnan (value) ? "nan" : juce::String (value, 9).toStdString()));

    expectFiniteAndSameAsInProcess (args);
}

TEST_F (HostileRender, Vst3StaysFinite)
{
    expectFiniteAndSameAsInProcess (vst3Render ("hostile.wav", renderCase.values));
}

TEST_P (HostRender, Vst3ThroughJuceHostingMatchesInProcess)
{
    const auto log = scratch / "vst3.log";
    ASSERT_EQ (hosts::run (vst3Render ("in.wav", GetParam().values), {}, log), 0) << log.loadFileAsString();

    floatwav::Audio hosted;
    ASSERT_TRUE (floatwav::read (file ("out.wav"), hosted));
    expectSameAsInProcess (input, hosted, GetParam());
}

// Names the case in test listings rather than dumping its bytes.
void PrintTo (const RenderCase& renderCase, std::ostream* os)
{
    *os << renderCase.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, HostRender, ::testing::ValuesIn (renderCases), [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
struct Lv2Parameter
{
    std::string id, label;
    double minimum, maximum, defaultValue;
};

// The parameter table as an LV2 host sees it: plain units, choices as item indices.
const Lv2Parameter parameterTable[] {
    { "input", "Input", -18, 18, 0 },
    { "drive", "Drive", 0, 100, 8 },
    { "crush", "Crush", 0, 100, 4 },
    { "reduce", "Decimate", 1, 32, 1 },
    { "ring", "Ring mix", 0, 100, 0 },
    { "ringFreq", "Ring frequency", 20, 4000, 220 },
    { "resonance", "Resonator mix", 0, 100, 8 },
    { "resFreq", "Resonator frequency", 30, 4000, 440 },
    { "resDecay", "Resonator decay", 0, 100, 35 },
    { "glitch", "Fracture", 0, 100, 0 },
    { "division", "Fracture division", 0, 5, 2 },
    { "reverse", "Reverse chance", 0, 100, 0 },
    { "delay", "Delay mix", 0, 100, 12 },
    { "delayTime", "Delay time", 5, 900, 180 },
    { "feedback", "Feedback", 0, 100, 22 },
    { "tone", "Tone", 250, 20000, 14500 },
    { "spectralWave", "Spectral wave", 0, 100, 8 },
    { "spectralRate", "Spectral rate", 0.03, 12, 0.4 },
    { "tempoSource", "Tempo", 0, 11, 0 },
    { "chaos", "Instability", 0, 100, 5 },
    { "mix", "Total Effect", 0, 100, 100 },
    { "output", "Output", -18, 6, 0 },
};

std::string readText (const std::string& path)
{
    std::ifstream in (path);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace

// lv2info (lilv, as every lilv host reads the bundle) must see all 22 as writable parameters; their
// names and ranges, and the order a host lists them in, come from the bundle's plug-in description.
TEST (Lv2Bundle, DescribesTheTwentyTwoParametersInTableOrder)
{
    hosts::ScratchFolder scratch;
    const auto dump = (scratch / "plugin.ttl").getFullPathName().toStdString();
    const auto log = scratch / "lv2info.log";
    ASSERT_EQ (hosts::run ({ "lv2info", "-p", dump, lv2Uri }, { "LV2_PATH=" + artefacts + "/LV2" }, log), 0) << log.loadFileAsString();

    const auto seen = readText (dump);
    const auto writable = seen.find ("patch#writable>");
    ASSERT_NE (writable, std::string::npos);
    const auto writableList = seen.substr (writable, seen.find (';', writable) - writable);

    const std::regex parameterUri ("<" + lv2Uri + ":([A-Za-z]+)>");
    std::vector<std::string> writableIds;
    for (std::sregex_iterator it (writableList.begin(), writableList.end(), parameterUri), end; it != end; ++it)
        writableIds.push_back ((*it)[1]);

    std::vector<std::string> tableIds;
    for (const auto& row : parameterTable)
        tableIds.push_back (row.id);

    std::sort (writableIds.begin(), writableIds.end());
    std::sort (tableIds.begin(), tableIds.end());
    EXPECT_EQ (writableIds, tableIds);

    // Each parameter's block in the description: its URI, label, default, minimum and maximum.
    const auto description = readText (lv2Bundle + "/dsp.ttl");
    const std::regex block (R"re(plug:(\w+)\s+a lv2:Parameter ;\s+rdfs:label "([^"]*)" ;\s+rdfs:range atom:\w+ ;\s+lv2:default ([-0-9.e]+) ;\s+lv2:minimum ([-0-9.e]+) ;\s+lv2:maximum ([-0-9.e]+)\s*[;.])re");

    std::vector<Lv2Parameter> described;
    for (std::sregex_iterator it (description.begin(), description.end(), block), end; it != end; ++it)
        described.push_back ({ (*it)[1], (*it)[2], std::stod ((*it)[4]), std::stod ((*it)[5]), std::stod ((*it)[3]) });

    ASSERT_EQ (described.size(), std::size (parameterTable));
    for (size_t i = 0; i < described.size(); ++i)
    {
        const auto& expected = parameterTable[i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (described[i].id, expected.id);
        EXPECT_EQ (described[i].label, expected.label);
        EXPECT_NEAR (described[i].minimum, expected.minimum, 1.0e-6);
        EXPECT_NEAR (described[i].maximum, expected.maximum, 1.0e-6);
        EXPECT_NEAR (described[i].defaultValue, expected.defaultValue, 1.0e-5);
    }
}

// The eight programs reach LV2 hosts as presets, each naming its program index.
TEST (Lv2Bundle, OffersTheEightProgramsAsPresets)
{
    // clang-format off
    const char* names[] { "Init / subtle motion", "Aluminium insect", "Broken maths", "Prepared piano ghost",
                          "Microdrum shredder", "Underwater modem", "Glass corridor", "Total nervous system" };
    // clang-format on

    const auto manifest = readText (lv2Bundle + "/manifest.ttl");
    const std::regex preset (R"re(a pset:Preset ;\s+lv2:appliesTo <([^>]*)> ;\s+rdfs:label "([^"]*)" ;\s+state:state \[ <[^>]*:Program> "(\d+)"\^\^xsd:int)re");

    std::map<int, std::string> presets;
    for (std::sregex_iterator it (manifest.begin(), manifest.end(), preset), end; it != end; ++it)
    {
        EXPECT_EQ ((*it)[1], lv2Uri);
        presets[std::stoi ((*it)[3])] = (*it)[2];
    }

    ASSERT_EQ (presets.size(), std::size (names));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (presets[i], names[i]) << i;
}

// What an LV2 host shows of the plug-in itself: its name, its maker and its version.
TEST (Lv2Bundle, NamesThePluginItsMakerAndVersion)
{
    hosts::ScratchFolder scratch;
    const auto log = scratch / "lv2info.log";
    ASSERT_EQ (hosts::run ({ "lv2info", lv2Uri }, { "LV2_PATH=" + artefacts + "/LV2" }, log), 0) << log.loadFileAsString();

    const auto info = log.loadFileAsString();
    EXPECT_TRUE (std::regex_search (info.toStdString(), std::regex (R"(\n\s*Name:\s+Quillwarp\n)"))) << info;
    EXPECT_TRUE (std::regex_search (info.toStdString(), std::regex (R"(\n\s*Author:\s+Ovik\n)"))) << info;

    const auto description = readText (lv2Bundle + "/dsp.ttl");
    EXPECT_NE (description.find ("doap:revision \"0.3.6\""), std::string::npos);
    EXPECT_NE (description.find ("lv2:minorVersion 3 ;"), std::string::npos);
    EXPECT_NE (description.find ("lv2:microVersion 6 ;"), std::string::npos);
}

// A host that offers a menu parameter's items sends the value it reads beside the chosen item; the
// plug-in takes that value as the item number, so the values must be 0, 1, 2 ... in item order.
TEST (Lv2Bundle, MenuItemsCarryTheirItemNumbers)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> menus {
        { "division", { "1/4", "1/8", "1/16", "1/32", "1/64", "1/128" } },
        // clang-format off
        { "tempoSource", { "Project", "60 BPM", "70 BPM", "80 BPM", "90 BPM", "100 BPM", "110 BPM", "120 BPM", "128 BPM",
                           "140 BPM", "160 BPM", "180 BPM" } },
        // clang-format on
    };

    const auto description = readText (lv2Bundle + "/dsp.ttl");
    const std::regex item (R"re(rdfs:label "([^"]*)" ;\s+rdf:value ([-0-9.e]+) ;)re");

    for (const auto& [id, labels] : menus)
    {
        SCOPED_TRACE (id);
        const auto start = description.find ("plug:" + id + "\n");
        ASSERT_NE (start, std::string::npos);
        const auto block = description.substr (start, description.find ("\n\n", start) - start);

        std::vector<std::pair<std::string, double>> items;
        for (std::sregex_iterator it (block.begin(), block.end(), item), end; it != end; ++it)
            items.emplace_back ((*it)[1], std::stod ((*it)[2]));

        ASSERT_EQ (items.size(), labels.size()) << block;
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].first, labels[i]);
            EXPECT_EQ (items[i].second, (double) i) << items[i].first;
        }
    }
}
