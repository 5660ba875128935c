// A minimal offline LV2 host: loads one plug-in from a bundle with lilv, sets parameters through
// patch:Set messages in the first block, and renders a float WAV through it block by block.
// jalv only runs in real time against JACK, and lv2file/lv2apply/lv2proc lack the features a
// JUCE plug-in requires (urid:map, options with maxBlockLength, buf-size:boundedBlockLength).
//
// Usage: quillwarp_lv2_render BUNDLE_DIR PLUGIN_URI IN.wav OUT.wav BLOCK_SIZE [OPTION | ID=PLAIN_VALUE ...]
// Options: --load-state=FILE restores the plug-in's state from FILE before the first block;
// --save-state=FILE saves it to FILE after the last. On success it prints the latency that the
// plug-in reported ("latency: N") and exits 0; otherwise it prints the reason and exits 1.

#include "FloatWav.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Backs the urid:map and urid:unmap features with one list, where a URI's URID is its position
// plus one. Mapping the same URI again returns the same URID, and 0, which LV2 keeps for "no
// URID", is never handed out.
struct UridMap
{
    std::vector<std::string> uris;

    // Searches the list linearly. A known URI returns its position plus one; a new one is appended
    // and gets the new length. For example, the first URI mapped gets 1, the second 2, and mapping
    // the first again returns 1.
    LV2_URID map (const char* uri)
    {
        const auto it = std::find (uris.begin(), uris.end(), uri);
        if (it != uris.end())
            return (LV2_URID) (it - uris.begin()) + 1;

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    // The handle is the pointer to uridMap that main puts into the feature data.
    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); }

    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& uris = static_cast<UridMap*> (handle)->uris;
        // Only URIDs from 1 to the list's length name an entry; 0 or any larger value yields
        // nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }
};

// Returns 1 so that main can end with "return fail (...)" and exit with that status.
int fail (const std::string& message)
{
    std::fprintf (stderr, "quillwarp_lv2_render: %s\n", message.c_str());
    return 1;
}

// An atom buffer aligned for LV2's 64-bit atom bodies.
struct AtomBuffer
{
    // Rounds the byte count up to whole 8-byte words, so a request for 10 bytes holds two words
    // (16 bytes); 64-bit elements keep the start aligned to 8 bytes.
    explicit AtomBuffer (size_t bytes) : storage ((bytes + 7) / 8) {}

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    // The capacity in bytes after rounding, for example 16 for a 10-byte request.
    uint32_t capacity() const { return (uint32_t) (storage.size() * 8); }

    std::vector<uint64_t> storage;
};
} // namespace

int main (int argc, char** argv)
{
    // Needs the program name plus the five positional arguments.
    if (argc < 6)
        return fail ("usage: BUNDLE_DIR PLUGIN_URI IN.wav OUT.wav BLOCK_SIZE [--load-state=FILE] [--save-state=FILE] [ID=VALUE ...]");

    std::string bundle = argv[1];
    // lilv expects a bundle directory's URI to end in a slash.
    if (bundle.back() != '/')
        bundle += '/';

    const std::string pluginUri = argv[2];
    // atoi gives 0 for text that is not a number, so that case also fails the check below.
    const int blockSize = std::atoi (argv[5]);
    if (blockSize <= 0)
        return fail ("bad block size");

    floatwav::Audio input;
    if (! floatwav::read (argv[3], input))
        return fail (std::string ("cannot read ") + argv[3]);

    std::vector<std::pair<std::string, float>> parameters;
    std::string loadStateFile, saveStateFile;
    for (int i = 6; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto eq = arg.find ('=');

        // rfind at position 0 tests for a prefix. The first '=' is the one that ends the prefix,
        // so the file name after it may itself contain '='.
        if (arg.rfind ("--load-state=", 0) == 0)
        {
            loadStateFile = arg.substr (eq + 1);
            continue;
        }

        if (arg.rfind ("--save-state=", 0) == 0)
        {
            saveStateFile = arg.substr (eq + 1);
            continue;
        }

        if (eq == std::string::npos)
            return fail ("bad parameter " + arg);

        // Each ID becomes a property URI under the plug-in's URI. For example, drive=40 gives
        // ("urn:ovik:quillwarp:drive", 40). strtof reads a value that is not a number as 0.
        parameters.emplace_back (pluginUri + ":" + arg.substr (0, eq), std::strtof (arg.c_str() + eq + 1, nullptr));
    }

    UridMap uridMap;
    // The features refer to uridMap by address, so it must outlive the instance.
    LV2_URID_Map mapFeatureData { &uridMap, UridMap::mapCallback };
    LV2_URID_Unmap unmapFeatureData { &uridMap, UridMap::unmapCallback };

    // The same block size is given as both the minimum and the maximum block length.
    const int32_t maxBlock = blockSize;
    const float rate = (float) input.sampleRate;
    // The options point at maxBlock and rate, which stay alive on main's stack. The all-zero entry
    // ends the list.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), uridMap.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), uridMap.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), uridMap.map (LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    const LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &unmapFeatureData };
    // LV2_Feature holds non-const data, hence the cast.
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // boundedBlockLength carries no data; its presence tells the plug-in that block lengths stay
    // within the bounds given in the options.
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The feature list ends with nullptr.
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* world = lilv_world_new();
    auto* bundleNode = lilv_new_file_uri (world, nullptr, bundle.c_str());
    // Loads only this bundle, so the plug-in is found in the given directory rather than on the
    // system's LV2 path.
    lilv_world_load_bundle (world, bundleNode);

    auto* uriNode = lilv_new_uri (world, pluginUri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        return fail ("no plug-in " + pluginUri + " in " + bundle);

    auto* instance = lilv_plugin_instantiate (plugin, input.sampleRate, features);
    if (instance == nullptr)
        return fail ("the plug-in refused to instantiate");

    auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // Holds one float per port index, used only for control ports. Ports are connected to
    // addresses inside these vectors, so none may be resized after connecting.
    std::vector<float> controlValues (numPorts, 0.0f);
    std::vector<uint32_t> audioIns, audioOuts;
    std::vector<std::vector<float>> audioBuffers (numPorts);
    // Sizes of 8192 and 65536 bytes for the event input and the plug-in's output.
    AtomBuffer atomIn (8192), atomOut (65536);
    bool hasAtomIn = false, hasAtomOut = false;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            // Each audio buffer holds a full block; a shorter last block uses only its first n
            // frames.
            audioBuffers[i].resize ((size_t) blockSize);
            (isInput ? audioIns : audioOuts).push_back (i);
            lilv_instance_connect_port (instance, i, audioBuffers[i].data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // An output that the plug-in never writes keeps this impossible value.
            controlValues[i] = -1.0f;
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            // A control with no default in the plug-in's data keeps -1.
            if (defaultValue != nullptr)
                controlValues[i] = lilv_node_as_float (defaultValue);
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, i, &controlValues[i]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            if (isInput)
            {
                hasAtomIn = true;
                lilv_instance_connect_port (instance, i, atomIn.sequence());
            }
            else
            {
                hasAtomOut = true;
                lilv_instance_connect_port (instance, i, atomOut.sequence());
            }
        }
    }

    // Parameters reach the plug-in only as patch:Set atoms, so they need an atom input.
    if (! parameters.empty() && ! hasAtomIn)
        return fail ("the plug-in has no atom input for parameters");

    // Input channels must match the file exactly; the number of output channels follows the
    // plug-in.
    if ((int) audioIns.size() != input.numChannels())
        return fail ("the plug-in has " + std::to_string (audioIns.size()) + " audio inputs, the file " + std::to_string (input.numChannels()) + " channels");

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &mapFeatureData);
    const auto patchSet = uridMap.map (LV2_PATCH__Set);
    const auto patchProperty = uridMap.map (LV2_PATCH__property);
    const auto patchValue = uridMap.map (LV2_PATCH__value);
    const auto chunkType = uridMap.map (LV2_ATOM__Chunk);

    floatwav::Audio output;
    output.sampleRate = input.sampleRate;
    output.channels.assign (audioOuts.size(), std::vector<float> ((size_t) input.numFrames()));

    if (! loadStateFile.empty())
    {
        std::ifstream file (loadStateFile);
        const std::string text { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
        // A missing or empty file gives empty text and fails here without calling lilv.
        auto* state = text.empty() ? nullptr : lilv_state_new_from_string (world, &mapFeatureData, text.c_str());
        if (state == nullptr)
            return fail ("cannot read a state from " + loadStateFile);

        // The state is restored before activation, so the patch:Set messages of the first block
        // reach the plug-in after it.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
        lilv_state_free (state);
    }

    lilv_instance_activate (instance);

    // With 1000 frames and a block size of 256, the blocks hold 256, 256, 256 and 232 frames.
    for (int start = 0; start < input.numFrames(); start += blockSize)
    {
        const int n = std::min (blockSize, input.numFrames() - start);

        if (hasAtomIn)
        {
            // The sequence is rebuilt for every block. Only the first block carries patch:Set
            // events; later blocks send an empty sequence.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.storage.data()), atomIn.capacity());
            LV2_Atom_Forge_Frame sequenceFrame;
            // A unit of 0 means the events are stamped in frames.
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            if (start == 0)
            {
                for (const auto& [uri, value] : parameters)
                {
                    LV2_Atom_Forge_Frame objectFrame;
                    // Every parameter event sits at frame 0 of the first block.
                    lv2_atom_forge_frame_time (&forge, 0);
                    lv2_atom_forge_object (&forge, &objectFrame, 0, patchSet);
                    lv2_atom_forge_key (&forge, patchProperty);
                    lv2_atom_forge_urid (&forge, uridMap.map (uri.c_str()));
                    lv2_atom_forge_key (&forge, patchValue);
                    lv2_atom_forge_float (&forge, value);
                    lv2_atom_forge_pop (&forge, &objectFrame);
                }
            }

            // Closing the sequence frame writes its final size into the header.
            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }

        if (hasAtomOut)
        {
            // Before each run, the output sequence is marked as a Chunk sized to the free space,
            // which tells the plug-in how much it may write. It must be reset every block because
            // the plug-in overwrites the header.
            atomOut.sequence()->atom.size = atomOut.capacity() - (uint32_t) sizeof (LV2_Atom);
            atomOut.sequence()->atom.type = chunkType;
        }

        for (size_t c = 0; c < audioIns.size(); ++c)
            std::copy_n (input.channels[c].begin() + start, n, audioBuffers[audioIns[c]].begin());

        // n is at most blockSize, within the bounds promised in the options.
        lilv_instance_run (instance, (uint32_t) n);

        for (size_t c = 0; c < audioOuts.size(); ++c)
            std::copy_n (audioBuffers[audioOuts[c]].begin(), n, output.channels[c].begin() + start);
    }

    // Deactivated before the state is saved.
    lilv_instance_deactivate (instance);

    if (! saveStateFile.empty())
    {
        // No directories are given, and the flags ask for plain, portable data.
        auto* state = lilv_state_new_from_instance (plugin, instance, &mapFeatureData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        char* text = state == nullptr ? nullptr : lilv_state_to_string (world, &mapFeatureData, &unmapFeatureData, state, "urn:quillwarp-tests:state", nullptr);
        std::ofstream file (saveStateFile);
        // Fails if the state cannot be made, turned into text or written.
        if (text == nullptr || ! (file << text))
            return fail ("cannot save the state to " + saveStateFile);

        lilv_free (text);
        lilv_state_free (state);
    }

    // The latency is the output control with the symbol "latency", as the plug-in left it after
    // the last block. If the plug-in never wrote it, it is its default or -1.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        if (std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, port))) == "latency")
            std::printf ("latency: %g\n", (double) controlValues[i]);
    }

    // The instance is freed first and the world last, because the plug-in and the nodes belong to
    // the world.
    lilv_instance_free (instance);

    for (auto* node : { audioClass, controlClass, atomClass, inputClass, uriNode, bundleNode })
        lilv_node_free (node);
    lilv_world_free (world);

    // The WAV is written only after all lilv objects are freed; a failed write still exits with 1.
    if (! floatwav::write (argv[4], output))
        return fail (std::string ("cannot write ") + argv[4]);

    return 0;
}
