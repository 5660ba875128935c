// Loads the built VST3 through JUCE's own VST3 hosting and checks what a host sees of it.
//
// This executable compiles its own small JUCE with the VST3 hosting code: the plug-in's shared-code
// library is built without it, and switching hosting on there would put the VST3 SDK's hosting side
// into the shipped plug-ins and into everyone's build. So it cannot run the processor in-process;
// with --render it only renders a WAV through the VST3, and HostRenderTests compares that with the
// processor run directly.
//
// Render mode: quillwarp_vst3_host_tests --render IN.wav OUT.wav BLOCK_SIZE [INDEX=NORMALISED ...]

#include "FloatWav.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
const juce::String bundlePath = QUILLWARP_VST3_BUNDLE;
constexpr auto sampleRate = 48000.0;
constexpr auto blockSize = 256;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);

    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundlePath;
        return nullptr;
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

// The VST3 wrapper adds a bypass and a program-change parameter of its own after the processor's.
juce::Array<juce::AudioProcessorParameter*> processorParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;

    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter() && p->getName (64) != "Program")
            result.add (p);

    return result;
}

// The plug-in's own state block inside the state that JUCE's VST3 host saves (the component's
// state, base64-encoded in the host's XML), as XML.
std::unique_ptr<juce::XmlElement> savedStateTree (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock block;
    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A parameter's plain value in a state tree, NaN when it has none.
double valueIn (const juce::XmlElement& state, const char* id)
{
    for (const auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value", std::nan (""));

    return std::nan ("");
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = loadPlugin (error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

struct ParameterRow
{
    const char* name;
    const char* defaultText;
    const char* label;
    double start, end, defaultValue, skew;

    // A host sees the default on the 0..1 scale: ((default - start) / (end - start)) ^ skew.
    double defaultNormalised() const { return std::pow ((defaultValue - start) / (end - start), skew); }
};

// The parameter table in host index order (choices as item indices).
const ParameterRow parameterTable[] {
    { "Input", "0.00", "", -18, 18, 0, 1 },
    { "Drive", "8.0%", "%", 0, 100, 8, 1 },
    { "Crush", "4.0%", "%", 0, 100, 4, 1 },
    { "Decimate", "1", "", 1, 32, 1, 1 },
    { "Ring mix", "0.0%", "%", 0, 100, 0, 1 },
    { "Ring frequency", "220.00", "", 20, 4000, 220, 0.28 },
    { "Resonator mix", "8.0%", "%", 0, 100, 8, 1 },
    { "Resonator frequency", "440.00", "", 30, 4000, 440, 0.28 },
    { "Resonator decay", "35.0%", "%", 0, 100, 35, 1 },
    { "Fracture", "0.0%", "%", 0, 100, 0, 1 },
    { "Fracture division", "1/16", "", 0, 5, 2, 1 },
    { "Reverse chance", "0.0%", "%", 0, 100, 0, 1 },
    { "Delay mix", "12.0%", "%", 0, 100, 12, 1 },
    { "Delay time", "180.0", "ms", 5, 900, 180, 0.35 },
    { "Feedback", "22.0%", "%", 0, 100, 22, 1 },
    { "Tone", "14500", "Hz", 250, 20000, 14500, 0.3 },
    { "Spectral wave", "8.0%", "%", 0, 100, 8, 1 },
    { "Spectral rate", "0.40", "Hz", 0.03, 12, 0.4, 0.32 },
    { "Tempo", "Project", "", 0, 11, 0, 1 },
    { "Instability", "5.0%", "%", 0, 100, 5, 1 },
    { "Total Effect", "100.0%", "%", 0, 100, 100, 1 },
    { "Output", "0.00", "", -18, 6, 0, 1 },
};
} // namespace

TEST_F (Vst3Host, ReportsIdentityTailAndNoMidi)
{
    EXPECT_EQ (plugin->getName(), "Quillwarp");
    EXPECT_EQ (plugin->getPluginDescription().manufacturerName, "Ovik");
    EXPECT_EQ (plugin->getPluginDescription().version, "0.3.6");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    plugin->prepareToPlay (sampleRate, blockSize);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 4.0);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    plugin->releaseResources();

    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
}

TEST_F (Vst3Host, OpensItsEditorAtTheOpeningSize)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1180);
    EXPECT_EQ (editor->getHeight(), 720);
}

// A host switches programs through the wrapper's program parameter. JUCE 7.0.5's VST3 host, with no
// editor open, does not hear of the parameter changes that follow, so what the plug-in now holds is
// read from the state block that the host saves.
TEST_F (Vst3Host, SwitchingTheProgramAppliesItsValues)
{
    const auto params = processorParameters (*plugin);
    ASSERT_EQ (params.size(), 22);
    params[0]->setValueNotifyingHost (0.25f);

    plugin->setCurrentProgram (4);
    EXPECT_EQ (plugin->getCurrentProgram(), 4);

    const auto state = savedStateTree (*plugin);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("program", -1), 4);

    // "Microdrum shredder" as stored; "input" and "tempoSource" are not part of it.
    // clang-format off
    const std::pair<const char*, double> expected[] { { "input", -9.0 }, { "drive", 47.0 }, { "reduce", 5.0 }, { "division", 5.0 },
                                                      { "delayTime", 24.0 }, { "tone", 5200.0 }, { "tempoSource", 0.0 }, { "mix", 100.0 },
                                                      { "output", -7.0 } };
    // clang-format on
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueIn (*state, id), value, 1.0e-4) << id;
}

TEST_F (Vst3Host, ListsTheTwentyTwoParametersInTableOrder)
{
    const auto params = processorParameters (*plugin);
    ASSERT_EQ (params.size(), 22);

    for (int i = 0; i < 22; ++i)
    {
        const auto& row = parameterTable[i];
        auto* p = params[i];
        SCOPED_TRACE (row.name);

        EXPECT_EQ (p->getName (128), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getText (p->getValue(), 128), row.defaultText);

        EXPECT_NEAR (p->getDefaultValue(), row.defaultNormalised(), 1.0e-5);
    }

    // Value texts away from the defaults, as the host asks for them from a normalised value.
    EXPECT_EQ (params[1]->getText (1.0f, 128), "100.0%");
    EXPECT_EQ (params[3]->getText (1.0f, 128), "32");
    EXPECT_EQ (params[10]->getText (0.0f, 128), "1/4");
    EXPECT_EQ (params[15]->getText (1.0f, 128), "20000");
    EXPECT_EQ (params[18]->getText (1.0f, 128), "180 BPM");
    EXPECT_EQ (params[21]->getText (0.0f, 128), "-18.00");
}

TEST_F (Vst3Host, OffersTheEightFactoryPrograms)
{
    // clang-format off
    const char* names[] { "Init / subtle motion", "Aluminium insect", "Broken maths", "Prepared piano ghost",
                          "Microdrum shredder", "Underwater modem", "Glass corridor", "Total nervous system" };
    // clang-format on

    ASSERT_EQ (plugin->getNumPrograms(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (plugin->getProgramName (i), names[i]) << i;
}

TEST_F (Vst3Host, AcceptsMatchingMonoOrStereoBusesOnly)
{
    using Set = juce::AudioChannelSet;

    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
}

TEST_F (Vst3Host, StateSavedFromOneInstanceRestoresIntoAnother)
{
    const auto params = processorParameters (*plugin);
    ASSERT_EQ (params.size(), 22);

    // Values away from the defaults; on the skewed ranges 1/3 and 0.75 fall between the plug-in's
    // steps, so what comes back is the snapped value the first instance held.
    // clang-format off
    const std::pair<int, float> changes[] { { 0, 0.25f }, { 1, 0.5f }, { 3, 1.0f }, { 5, 1.0f / 3.0f }, { 10, 1.0f },
                                            { 13, 0.75f }, { 18, 7.0f / 11.0f }, { 20, 0.3f }, { 21, 0.0f } };
    // clang-format on

    plugin->prepareToPlay (sampleRate, blockSize);
    for (const auto& [index, value] : changes)
        params[index]->setValueNotifyingHost (value);

    // A host's parameter changes reach the processor with the next block.
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->releaseResources();
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    auto second = loadPlugin (error);
    ASSERT_NE (second, nullptr) << error;
    const auto restoredParams = processorParameters (*second);
    ASSERT_EQ (restoredParams.size(), 22);

    second->setStateInformation (state.getData(), (int) state.getSize());

    // The first instance's host-side values are what was sent; the plug-in snapped them to its
    // steps before saving, so the restored values may differ by less than one step.
    for (int i = 0; i < 22; ++i)
    {
        SCOPED_TRACE (parameterTable[i].name);
        EXPECT_NEAR (restoredParams[i]->getValue(), params[i]->getValue(), 2.0e-5f);
        EXPECT_EQ (restoredParams[i]->getText (restoredParams[i]->getValue(), 128), params[i]->getText (params[i]->getValue(), 128));
    }

    EXPECT_EQ (restoredParams[3]->getText (restoredParams[3]->getValue(), 128), "32");
    EXPECT_EQ (restoredParams[10]->getText (restoredParams[10]->getValue(), 128), "1/128");

    // What the plug-in itself holds, program index included, is what the first instance saved.
    const auto savedTree = savedStateTree (*plugin);
    const auto restoredTree = savedStateTree (*second);
    ASSERT_NE (savedTree, nullptr);
    ASSERT_NE (restoredTree, nullptr);
    EXPECT_TRUE (restoredTree->isEquivalentTo (savedTree.get(), false));
}

namespace
{
int render (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: --render IN.wav OUT.wav BLOCK_SIZE [INDEX=NORMALISED ...]\n");
        return 1;
    }

    floatwav::Audio input;
    if (! floatwav::read (argv[2], input))
    {
        std::fprintf (stderr, "cannot read %s\n", argv[2]);
        return 1;
    }

    const auto block = juce::String (argv[4]).getIntValue();
    juce::String error;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    auto plugin = types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], input.sampleRate, block, error);

    if (plugin == nullptr || block <= 0)
    {
        std::fprintf (stderr, "cannot load the plug-in: %s\n", error.toRawUTF8());
        return 1;
    }

    const auto channels = input.numChannels();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! plugin->setBusesLayout (layoutOf (set, set)))
    {
        std::fprintf (stderr, "the plug-in refused %d channels\n", channels);
        return 1;
    }

    plugin->prepareToPlay (input.sampleRate, block);

    const auto params = processorParameters (*plugin);
    for (int i = 5; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto index = arg.upToFirstOccurrenceOf ("=", false, false).getIntValue();
        if (! juce::isPositiveAndBelow (index, params.size()))
        {
            std::fprintf (stderr, "no parameter %d\n", index);
            return 1;
        }
        params[index]->setValueNotifyingHost (arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    floatwav::Audio output = input;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.numFrames(); start += block)
    {
        const auto n = juce::jmin (block, input.numFrames() - start);
        buffer.setSize (channels, n, false, false, true);

        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input.channels[(size_t) c].data() + start, n);

        plugin->processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output.channels[(size_t) c].begin() + start);
    }

    plugin->releaseResources();
    plugin.reset();

    if (! floatwav::write (argv[3], output))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[3]);
        return 1;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 1 && juce::String (argv[1]) == "--render")
        return render (argc, argv);

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
