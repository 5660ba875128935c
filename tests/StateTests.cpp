/*
 * Tests how QuillwarpAudioProcessor saves and restores its state block. makeBlock builds a block
 * as four magic bytes, a little-endian count, the text and a zero byte, and tests feed it to
 * setStateInformation. They then check getStateInformation output, raw parameter values and the
 * current program. Rejected input goes through expectEachIgnored, which compares a whole save
 * taken before and after each restore. Accepted input is round-tripped: restore, save, restore
 * into a second processor, save again, and compare bytes. Each test builds its own processors, so
 * no state carries between tests.
 */
#include "processor/StateBlock.h"
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Writes the four bytes lowest first: a text length of 5 becomes 05 00 00 00, and 0x80000000
// becomes 00 00 00 80.
void appendLittleEndian (Bytes& bytes, std::uint32_t value)
{
    // Shifts of 0, 8, 16 and 24 bring each byte to the bottom; the cast keeps only its low eight
    // bits.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<std::uint8_t> (value >> shift));
}

// The wrapper around a text: magic, the count (the text's length unless given), the text, and
// the zero byte unless left out.
Bytes makeBlock (const std::string& text, std::optional<std::uint32_t> count = {}, bool terminate = true)
{
    // The "wrong magic" case changes the fourth of these bytes, so the header must match all four.
    Bytes bytes { 'V', 'C', '2', '!' };
    // A given count may disagree with the text; tests use this for a count of 0, a count with its
    // top bit set, and a count past the block's end.
    appendLittleEndian (bytes, count.value_or (static_cast<std::uint32_t> (text.size())));
    bytes.insert (bytes.end(), text.begin(), text.end());

    // Only CountBeyondTheBlockReadsToItsEnd leaves this out, so there the block ends on the text's
    // last byte.
    if (terminate)
        bytes.push_back (0);

    return bytes;
}

std::string stateText (const std::string& rootAttributes, const std::string& children)
{
    // Attributes are appended straight after the root's name, so each attribute string must begin
    // with its own space, as in " program=\"0\"".
    return R"(<?xml version="1.0" encoding="UTF-8"?> <QUILLWARP_STATE)" + rootAttributes + ">" + children + "</QUILLWARP_STATE>";
}

// Copies the saved block into a byte vector so whole blocks can be compared with EXPECT_EQ.
Bytes save (QuillwarpAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void restore (QuillwarpAudioProcessor& processor, const Bytes& bytes)
{
    processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
}

float plainValue (QuillwarpAudioProcessor& processor, const juce::String& id)
{
    // Reads the plain value, not the normalised one: a restored drive of 61.0 reads 61.0 here.
    return processor.getApvts().getRawParameterValue (id)->load();
}

// Pairs a block with a name that is printed when its expectations fail.
struct RejectedBlock
{
    const char* name;
    Bytes bytes;
};

// Restores each block into a processor with a program and a value of its own; none may change
// anything, the saved block included.
void expectEachIgnored (std::span<const RejectedBlock> blocks)
{
    QuillwarpAudioProcessor processor;
    // Program 5 and drive 12.5 differ from a fresh processor's program 0 and drive 8.0, so a
    // restore that applied anything would show.
    processor.setCurrentProgram (5);
    setPlain (processor, "drive", 12.5f);
    const auto before = save (processor);

    for (const auto& block : blocks)
    {
        restore (processor, block.bytes);
        // A whole-block comparison also catches changes to parameters and attributes that the two
        // checks below do not read.
        EXPECT_EQ (save (processor), before) << block.name;
        EXPECT_EQ (processor.getCurrentProgram(), 5) << block.name;
        EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 12.5f) << block.name;
    }
}
} // namespace

// Builds the expected bytes by hand and compares them with a fresh processor's save.
TEST (StateBlock, FreshProcessorWritesTheLayoutByteForByte)
{
    // The defaults as JUCE writes a double: whole numbers with ".0", 0.4f with all its 16 decimals.
    const std::pair<const char*, const char*> defaults[] {
        { "chaos", "5.0" },
        { "crush", "4.0" },
        { "delay", "12.0" },
        { "delayTime", "180.0" },
        { "division", "2.0" },
        { "drive", "8.0" },
        { "feedback", "22.0" },
        { "glitch", "0.0" },
        { "input", "0.0" },
        { "mix", "100.0" },
        { "output", "0.0" },
        { "reduce", "1.0" },
        { "resDecay", "35.0" },
        { "resFreq", "440.0" },
        { "resonance", "8.0" },
        { "reverse", "0.0" },
        { "ring", "0.0" },
        { "ringFreq", "220.0" },
        { "spectralRate", "0.4000000059604645" },
        { "spectralWave", "8.0" },
        { "tempoSource", "0.0" },
        { "tone", "14500.0" },
    };

    std::string children;

    // The save is expected to write one PARAM child per parameter, in the order of the table
    // above.
    for (const auto& [id, value] : defaults)
        children += std::string (R"(<PARAM id=")") + id + R"(" value=")" + value + R"("/>)";

    // A fresh processor is on program 0, so that is the only root attribute.
    const auto expected = makeBlock (stateText (R"( program="0")", children));

    QuillwarpAudioProcessor processor;
    juce::MemoryBlock block;
    // Filling 5000 bytes with 0xab first shows that the save sets the block's size and content
    // itself; any leftover tail would fail the comparison.
    block.setSize (5000);
    block.fillWith (0xab);
    processor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());

    EXPECT_EQ (Bytes (data, data + block.getSize()), expected);
}

TEST (StateBlock, SavingLeavesTheLiveTreeAlone)
{
    QuillwarpAudioProcessor processor;
    // The restore writes program="6" into the tree, and the two calls below change the program and
    // crush afterwards, so the live tree and the values now differ.
    restore (processor, makeBlock (stateText (R"( program="6")", R"(<PARAM id="drive" value="61.0"/>)")));
    processor.setCurrentProgram (2);
    setPlain (processor, "crush", 12.5f);

    // Writing pending parameter values into the tree is the save's own first step; compare after it.
    processor.getApvts().copyState();
    // live shares the tree object with the APVTS, while before is a deep copy taken before the
    // save.
    const auto live = processor.getApvts().state;
    const auto before = live.createCopy();

    const auto saved = save (processor);
    const auto savedTree = parseStateTree (saved.data(), static_cast<int> (saved.size()), "QUILLWARP_STATE");

    ASSERT_TRUE (savedTree.isValid());
    // The saved copy carries program 2, while the live tree below keeps "6" and stays the same
    // object; this shows the save never edits the live tree.
    EXPECT_EQ (static_cast<int> (savedTree.getProperty ("program")), 2);
    EXPECT_TRUE (processor.getApvts().state == live);
    EXPECT_TRUE (live.isEquivalentTo (before));
    EXPECT_EQ (live.getProperty ("program").toString(), "6");
}

TEST (StateBlock, SaveRestoreSaveIsByteIdentical)
{
    QuillwarpAudioProcessor original;
    original.setCurrentProgram (3);
    original.mutateCurrentPreset();
    // tempoSource and input both default to 0.0, so these values make at least two parameters
    // differ from the defaults.
    setPlain (original, "tempoSource", 9.0f);
    setPlain (original, "input", -7.25f);
    const auto block = save (original);

    QuillwarpAudioProcessor restored;
    restore (restored, block);

    EXPECT_EQ (save (restored), block);
    EXPECT_EQ (restored.getCurrentProgram(), 3);

    // Matches parameters by index, so the restored processor must list them in the same order.
    for (auto* p : original.getParameters())
        EXPECT_EQ (p->getValue(), restored.getParameters()[p->getParameterIndex()]->getValue()) << p->getName (50);
}

TEST (StateBlock, RejectedBlocksChangeNothing)
{
    const auto wellFormed = stateText (R"( program="1")", R"(<PARAM id="drive" value="61.0"/>)");
    // makeBlock("") gives magic, a count of 0 and a zero byte; its first eight bytes form a header
    // with no text behind it.
    const auto header = makeBlock ("");
    auto wrongMagic = makeBlock (wellFormed);
    // Index 3 is the last magic byte.
    wrongMagic[3] = '?';

    // Each case would otherwise parse: the counts of 0 and 0x80000000 are followed by well-formed
    // text, and the root-name cases differ only in case or name.
    const RejectedBlock cases[] {
        { "eight bytes", Bytes (header.begin(), header.begin() + 8) },
        { "count 0", makeBlock (wellFormed, 0u) },
        { "count with its top bit set", makeBlock (wellFormed, 0x80000000u) },
        { "wrong magic", wrongMagic },
        { "text that is not XML", makeBlock ("program=1 drive=61") },
        { "text that is not UTF-8", makeBlock (stateText (R"( program="1")", "<PARAM id=\"drive\" value=\"61.0\xff"
                                                                             "abc\"/>")) },
        { "an instruction inside the root", makeBlock (stateText (R"( program="1")", R"(<?pi?>text<PARAM id="drive" value="61.0"/>)")) },
        { "root in another case", makeBlock (R"(<quillwarp_state program="1"><PARAM id="drive" value="61.0"/></quillwarp_state>)") },
        { "another root", makeBlock (R"(<OTHER_STATE program="1"><PARAM id="drive" value="61.0"/></OTHER_STATE>)") },
    };

    expectEachIgnored (cases);

    QuillwarpAudioProcessor processor;
    const auto before = save (processor);
    // A null pointer with a nonzero size must be ignored, not read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (processor), before);
}

namespace
{
// Elements nested inside the root so that the whole tree is the given number of levels deep.
std::string nestedChildren (int levels)
{
    std::string children;

    for (int level = 2; level < levels; ++level)
        children += "<N>";

    children += "<N/>";

    for (int level = 2; level < levels; ++level)
        children += "</N>";

    return children;
}

// Builds " a0=\"0\" a1=\"1\"" and so on; each attribute starts with a space so the string can
// follow a tag name.
std::string manyAttributes (int count)
{
    std::string attributes;

    for (int i = 0; i < count; ++i)
        attributes += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";

    return attributes;
}
} // namespace

// All of these are refused, including a DOCTYPE that declares nothing.
TEST (StateBlock, HostileMarkupIsRefusedBeforeTheParserSeesIt)
{
    const auto drive = std::string (R"(<PARAM id="drive" value="61.0"/>)");
    const auto rootWith = [&drive] (const std::string& attributes)
    { return makeBlock (stateText (attributes, drive)); };

    // The bounds tested are 32 levels of nesting and 64 attributes besides program. Root nesting
    // of 33 fails while 32 passes, and program plus 65 fails while 64 plus program passes. A child
    // with 65 attributes fails too.
    const RejectedBlock cases[] {
        { "an entity that refers to itself",
          makeBlock (R"(<?xml version="1.0"?><!DOCTYPE QUILLWARP_STATE [<!ENTITY a "x&a;">]><QUILLWARP_STATE program="1">)"
                     R"(<PARAM id="drive" value="&a;"/></QUILLWARP_STATE>)") },
        { "a harmless DOCTYPE", makeBlock (R"(<!DOCTYPE QUILLWARP_STATE><QUILLWARP_STATE program="1">)" + drive + "</QUILLWARP_STATE>") },
        { "an entity declaration inside the root", makeBlock (stateText (R"( program="1")", R"(<!ENTITY b "y">)" + drive)) },
        { "nesting one beyond the bound", makeBlock (stateText (R"( program="1")", drive + nestedChildren (33))) },
        { "nesting deep enough to overflow the stack", makeBlock (stateText (R"( program="1")", drive + nestedChildren (30000))) },
        { "one attribute beyond the bound", rootWith (R"( program="1")" + manyAttributes (65)) },
        { "a hundred thousand attributes", rootWith (R"( program="1")" + manyAttributes (100000)) },
        { "too many attributes on a child", makeBlock (stateText (R"( program="1")", "<PARAM" + manyAttributes (65) + "/>" + drive)) },
        { "an unquoted attribute", rootWith (R"( program=1)") },
        { "an attribute without a value", rootWith (R"( program="1" wide)") },
        { "an unterminated tag", makeBlock (R"(<?xml version="1.0" encoding="UTF-8"?> <QUILLWARP_STATE program="1")") },
    };

    // The second processor state built inside must stay byte-identical after every case.
    expectEachIgnored (cases);
}

TEST (StateBlock, MarkupWithinTheBoundsIsRestoredAndSavedAgainUnchanged)
{
    const auto drive = std::string (R"(<PARAM id="drive" value="61.0"/>)");

    // Every case is within the bounds or uses markup the restore must accept: 32 levels, 64
    // attributes with or without program, single quotes, CRLF line breaks, tabs, comments, CDATA
    // and escaped entities in a value.
    const struct
    {
        const char* name;
        std::string text;
    } cases[] {
        { "nesting at the bound", stateText (R"( program="1")", drive + nestedChildren (32)) },
        { "attributes at the bound besides the program", stateText (manyAttributes (64) + R"( program="1")", drive) },
        { "attributes at the bound without a program", stateText (manyAttributes (64), drive) },
        { "single quotes, spaces and line breaks", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QUILLWARP_STATE program = '1'>\r\n  <PARAM id='drive'\tvalue=\"61.0\" />\r\n</QUILLWARP_STATE>\r\n" },
        { "a comment, CDATA and escaped markup in a value", stateText (R"( program="1" note="&lt;!DOCTYPE&gt; &amp; &quot;")", "<!-- <!DOCTYPE x> --><![CDATA[<!ENTITY>]]>" + drive) },
    };

    for (const auto& c : cases)
    {
        QuillwarpAudioProcessor processor;
        // Here the count equals the text's length and the block ends with the zero byte.
        restore (processor, makeBlock (c.text));
        EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 61.0f) << c.name;

        // What a save writes from it is taken back whole.
        const auto saved = save (processor);
        QuillwarpAudioProcessor again;
        restore (again, saved);
        EXPECT_FLOAT_EQ (plainValue (again, "drive"), 61.0f) << c.name;
        // The second save must equal the first, so what a save writes from unusual input restores
        // to the same state.
        EXPECT_EQ (save (again), saved) << c.name;
    }
}

TEST (StateBlock, CountBeyondTheBlockReadsToItsEnd)
{
    const auto text = stateText (R"( program="2")", R"(<PARAM id="drive" value="61.0"/>)");
    QuillwarpAudioProcessor processor;

    // A count of 100000 runs far past the text, and with no zero byte the text is read up to the
    // block's last byte.
    restore (processor, makeBlock (text, 100000u, false));

    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 61.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

// Across these cases the program is clamped to 0..7. For example, 12 gives 7, -3 gives 0, and
// 99999999999 gives 7. A missing attribute or "six" gives 0, and a leading space in " 5" still
// reads 5.
TEST (StateBlock, ProgramIsClampedAndRememberedButNotApplied)
{
    const struct
    {
        const char* attribute;
        int expected;
    } cases[] {
        { R"( program="12")", 7 },
        { R"( program="-3")", 0 },
        { "", 0 },
        { R"( program="4")", 4 },
        { R"( program=" 5")", 5 },
        { R"( program="-2147483648")", 0 },
        { R"( program="99999999999")", 7 },
        { R"( program="six")", 0 },
    };

    for (const auto& c : cases)
    {
        QuillwarpAudioProcessor processor;
        processor.setCurrentProgram (3);
        // drive and output have children; crush has none, so the restore leaves crush at its
        // current value.
        restore (processor, makeBlock (stateText (c.attribute, R"(<PARAM id="drive" value="61.0"/><PARAM id="output" value="-2.5"/>)")));

        EXPECT_EQ (processor.getCurrentProgram(), c.expected) << c.attribute;
        EXPECT_FLOAT_EQ (plainValue (processor, "drive"), 61.0f) << c.attribute;
        EXPECT_FLOAT_EQ (plainValue (processor, "output"), -2.5f) << c.attribute;
        // Program 3's crush stays: the restored index is not applied, and crush had no child.
        EXPECT_FLOAT_EQ (plainValue (processor, "crush"), 7.0f) << c.attribute;
    }
}

// Across these cases drive is clamped to 0..100, and its default is 8.0.
TEST (StateBlock, ParameterValuesAreReadClampedOrDefaulted)
{
    const struct
    {
        const char* child;
        float expected;
    } cases[] {
        { "", 40.0f },                      // no child: the value stays
        { R"(<PARAM id="drive"/>)", 8.0f }, // no value: the default
        { R"(<PARAM id="drive" value="250"/>)", 100.0f },
        { R"(<PARAM id="drive" value="-4"/>)", 0.0f },
        { R"(<PARAM id="drive" value="33.33"/>)", 33.3f },
        { R"(<PARAM id="drive" value="abc"/>)", 0.0f }, // a text that is no number reads as 0
        { R"(<PARAM id="drive" value="nan"/>)", 8.0f }, // NaN counts as no value
        { R"(<PARAM id="drive" value="-NaN"/>)", 8.0f },
        { R"(<PARAM id="drive" value="inf"/>)", 100.0f },
        { R"(<PARAM id="drive" value="-inf"/>)", 0.0f },
        { R"(<PARAM id="drive" value="1e400"/>)", 100.0f },
    };

    for (const auto& c : cases)
    {
        QuillwarpAudioProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        // 40.0 differs from drive's 8.0 default, which separates "value kept" from "value
        // defaulted".
        setPlain (processor, "drive", 40.0f);
        restore (processor, makeBlock (stateText (R"( program="0")", c.child)));

        EXPECT_FLOAT_EQ (plainValue (processor, "drive"), c.expected) << c.child;
        // The snapshot holds drive scaled by 0.01: 100.0 gives 1.0. The "33.33" case reads back as
        // 33.3 in both places.
        EXPECT_FLOAT_EQ (processor.snapshotParameters().drive, c.expected * 0.01f) << c.child;
    }
}

TEST (StateBlock, UnknownAttributesAndChildrenAreKeptAndSavedAgain)
{
    const auto children = std::string (R"(<PARAM id="retired" value="3.0"/><EXTRA note="kept"/>)");
    QuillwarpAudioProcessor processor;
    setPlain (processor, "drive", 40.0f);
    // The attributes layout and zoom, the child for an unknown parameter id, and the EXTRA child
    // all name nothing the processor knows.
    restore (processor, makeBlock (stateText (R"( layout="wide" program="6" zoom="2")", children)));

    const auto saved = save (processor);
    // Skips the 8-byte magic and count at the front and the zero byte at the end to get the text
    // alone.
    const auto text = std::string (saved.begin() + 8, saved.end() - 1);
    // The kept attributes must come back in their original order around program.
    const auto prefix = std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <QUILLWARP_STATE layout="wide" program="6" zoom="2">)");

    EXPECT_EQ (text.substr (0, prefix.size()), prefix);
    // The unknown children must lead, ahead of the processor's own PARAM children.
    EXPECT_EQ (text.substr (prefix.size(), children.size()), children);

    // No parameter had a child; each kept its value, which the next save carries on.
    const auto tree = parseStateTree (saved.data(), static_cast<int> (saved.size()), "QUILLWARP_STATE");
    ASSERT_TRUE (tree.isValid());
    // Two kept children plus one PARAM child for each of the 22 parameters in the layout test's
    // table.
    EXPECT_EQ (tree.getNumChildren(), 2 + 22);

    QuillwarpAudioProcessor again;
    restore (again, saved);
    EXPECT_FLOAT_EQ (plainValue (again, "drive"), 40.0f);
    // The kept attributes and children must survive a second restore and save unchanged.
    EXPECT_EQ (save (again), saved);
}
