#include "tests/ProcessorTestAccess.h"
#include "tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr auto missingMessage = "The selected sample does not exist.";
constexpr auto unreadableMessage = "Quillwarp could not read this audio file.";
constexpr auto tooLongMessage = "The selected sample is too long to load into memory.";
constexpr auto undecodableMessage = "Quillwarp could not decode this audio file.";

// Stands for the live input: the preview must overwrite it or clear it.
constexpr auto liveInput = 9.0f;

using Access = QuillwarpProcessorTestAccess;

// Without a quality option, the format's best one.
bool writeAudio (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& content, double rate, int bits, int quality = -1)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    if (quality < 0)
        quality = juce::jmax (0, format.getQualityOptions().size() - 1);

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (content.getNumChannels()), bits, {}, quality));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (content, 0, content.getNumSamples());
}

// Channel c is a sine of its own pitch and level, so a swapped or repeated channel shows.
juce::AudioBuffer<float> sines (int numChannels, int numFrames, double rate)
{
    juce::AudioBuffer<float> content (numChannels, numFrames);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            content.setSample (c, i, static_cast<float> (0.5 / (c + 1) * std::sin (juce::MathConstants<double>::twoPi * 110.0 * (c + 2) * i / rate)));

    return content;
}

// Values that floats hold exactly, as do their midpoints, and that no two neighbours share.
float frameValue (int channel, int frame)
{
    const auto value = static_cast<float> (((frame % 97) * (frame % 97)) % 97 + 1) / 128.0f;
    return channel == 0 ? value : -value;
}

juce::AudioBuffer<float> exactFrames (int numChannels, int numFrames)
{
    juce::AudioBuffer<float> content (numChannels, numFrames);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            content.setSample (c, i, frameValue (c, i));

    return content;
}

float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    auto largest = 0.0f;

    for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
        largest = juce::jmax (largest, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));

    return largest;
}

//==============================================================================
// Hand-built WAV and AIFF files, for headers that no writer makes. The stored frames hold
// frameValue in each channel for samples of 16 bits or of 32-bit floats, and zeros otherwise.
struct WavHeader
{
    int channels = 1;
    int bits = 16;
    int formatTag = 1;          // 1 for integer samples, 3 for floats
    juce::int64 dataBytes = -1; // what the data chunk claims; -1 for the bytes stored
    bool rf64 = false;          // an RF64 file, whose ds64 chunk holds the data chunk's size
};

struct AiffHeader
{
    int channels = 1;
    int bits = 16;
    juce::int64 frames = -1;        // what the common chunk claims; -1 for the frames stored
    juce::int64 soundBytes = -1;    // what the sound chunk claims beyond its offset fields; -1 for the bytes stored
    bool soundBeforeCommon = false; // JUCE limits the claimed frames to the sound chunk only when it comes second
};

juce::MemoryBlock storedFrames (int numChannels, int bits, bool floats, int numFrames, bool bigEndian)
{
    juce::MemoryOutputStream out;
    const auto bytesPerFrame = static_cast<size_t> (numChannels) * static_cast<size_t> (bits) / 8;

    for (int i = 0; i < numFrames; ++i)
    {
        if (bits == 16 && ! floats)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto value = static_cast<short> (frameValue (c, i) * 32768.0f);
                bigEndian ? out.writeShortBigEndian (value) : out.writeShort (value);
            }
        }
        else if (bits == 32 && floats)
        {
            for (int c = 0; c < numChannels; ++c)
                bigEndian ? out.writeFloatBigEndian (frameValue (c, i)) : out.writeFloat (frameValue (c, i));
        }
        else
        {
            out.writeRepeatedByte (0, bytesPerFrame);
        }
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock handMadeWav (const WavHeader& h, int numFramesStored)
{
    const auto data = storedFrames (h.channels, h.bits, h.formatTag == 3, numFramesStored, false);
    const auto dataBytes = h.dataBytes < 0 ? static_cast<juce::int64> (data.getSize()) : h.dataBytes;
    const auto bytesPerFrame = h.channels * h.bits / 8;

    juce::MemoryOutputStream out;
    const auto riffBytes = static_cast<juce::int64> (4 + (h.rf64 ? 36 : 0) + 24 + 8 + data.getSize());
    out.write (h.rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (h.rf64 ? -1 : static_cast<int> (riffBytes));
    out.write ("WAVE", 4);

    if (h.rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (riffBytes);
        out.writeInt64 (dataBytes);
        out.writeInt64 (bytesPerFrame > 0 ? dataBytes / bytesPerFrame : 0);
        out.writeInt (0);
    }

    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (static_cast<short> (h.formatTag));
    out.writeShort (static_cast<short> (h.channels));
    out.writeInt (48000);
    out.writeInt (static_cast<int> (static_cast<juce::uint32> (48000 * static_cast<juce::int64> (bytesPerFrame))));
    out.writeShort (static_cast<short> (bytesPerFrame));
    out.writeShort (static_cast<short> (h.bits));

    out.write ("data", 4);
    out.writeInt (h.rf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (dataBytes)));
    out << data;
    return out.getMemoryBlock();
}

juce::MemoryBlock handMadeAiff (const AiffHeader& h, int numFramesStored)
{
    const auto data = storedFrames (h.channels, h.bits, false, numFramesStored, true);

    juce::MemoryOutputStream common;
    common.write ("COMM", 4);
    common.writeIntBigEndian (18);
    common.writeShortBigEndian (static_cast<short> (h.channels));
    common.writeIntBigEndian (static_cast<int> (h.frames < 0 ? numFramesStored : h.frames));
    common.writeShortBigEndian (static_cast<short> (h.bits));
    // 48000 as an 80-bit extended float: 2^15 times 1.46484375.
    const juce::uint8 rate[] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    common.write (rate, sizeof (rate));

    juce::MemoryOutputStream sound;
    sound.write ("SSND", 4);
    sound.writeIntBigEndian (static_cast<int> (8 + (h.soundBytes < 0 ? static_cast<juce::int64> (data.getSize()) : h.soundBytes)));
    sound.writeIntBigEndian (0); // offset
    sound.writeIntBigEndian (0); // block size
    sound << data;

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (4 + common.getDataSize() + sound.getDataSize()));
    out.write ("AIFF", 4);
    out << (h.soundBeforeCommon ? sound.getMemoryBlock() : common.getMemoryBlock());
    out << (h.soundBeforeCommon ? common.getMemoryBlock() : sound.getMemoryBlock());
    return out.getMemoryBlock();
}

// A file of the bytes given and the message that loading it must give.
struct BytesCase
{
    const char* what;
    const char* fileName;
    juce::MemoryBlock bytes;
    const char* message;
};

//==============================================================================
// Where a FLAC file's frames begin: after its marker and the metadata blocks.
size_t flacFramesStart (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    size_t position = 4;

    for (;;)
    {
        const auto* block = data + position;
        position += 4 + (static_cast<size_t> (block[1]) << 16 | static_cast<size_t> (block[2]) << 8 | block[3]);

        if ((block[0] & 0x80) != 0 || position >= bytes.getSize())
            return position;
    }
}

// Rewrites the number of frames the stream information declares; 0 stands for an unknown length.
void setFlacDeclaredLength (juce::MemoryBlock& bytes, juce::uint64 numFrames)
{
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;
    info[13] = static_cast<juce::uint8> ((info[13] & 0xf0) | ((numFrames >> 32) & 0x0f));

    for (int i = 0; i < 4; ++i)
        info[14 + i] = static_cast<juce::uint8> (numFrames >> (24 - 8 * i));
}

// Where the stream information block ends: the marker, the block's header, its 34 bytes.
constexpr size_t flacStreamInfoEnd = 4 + 4 + 34;

// Rewrites the sample size the stream information gives, which it holds less one in five bits.
void setFlacSampleSize (juce::MemoryBlock& bytes, int bits)
{
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;
    const auto stored = static_cast<juce::uint8> (bits - 1);
    info[12] = static_cast<juce::uint8> ((info[12] & 0xfe) | (stored >> 4));
    info[13] = static_cast<juce::uint8> ((info[13] & 0x0f) | ((stored & 0x0f) << 4));
}

// A format for files of its own extension whose reader reports whatever the test asks: failures
// that JUCE's own readers never produce.
struct FakeReaderSettings
{
    juce::int64 length = 16;
    unsigned int channels = 1;
    double rate = 44100.0;
    bool readSucceeds = true;
};

class FakeReader : public juce::AudioFormatReader
{
public:
    FakeReader (juce::InputStream* stream, const FakeReaderSettings& s)
        : juce::AudioFormatReader (stream, "Fake"), readSucceeds (s.readSucceeds)
    {
        lengthInSamples = s.length;
        numChannels = s.channels;
        sampleRate = s.rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffset, juce::int64, int numSamples) override
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffset, numSamples, 0.25f);

        return readSucceeds;
    }

private:
    const bool readSucceeds;
};

class FakeFormat : public juce::AudioFormat
{
public:
    FakeFormat (const juce::String& extension, const FakeReaderSettings& s)
        : juce::AudioFormat ("Fake " + extension, extension), settings (s)
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override { return new FakeReader (stream, settings); }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    const FakeReaderSettings settings;
};

//==============================================================================
// A processor in the standalone wrapper with a folder for its sample files.
class SampleTest : public ::testing::Test
{
protected:
    static constexpr double deviceRate = 48000.0;

    void SetUp() override { processor.prepareToPlay (deviceRate, 512); }

    juce::File writeFloatWav (const juce::String& name, const juce::AudioBuffer<float>& content, double rate)
    {
        const auto file = folder.file (name);
        juce::WavAudioFormat wav;
        EXPECT_TRUE (writeAudio (file, wav, content, rate, 32));
        return file;
    }

    void load (const juce::File& file)
    {
        juce::String message;
        ASSERT_TRUE (processor.loadSample (file, message)) << message;
        ASSERT_TRUE (message.isEmpty());
    }

    void loadExact (int numChannels, int numFrames, double rate)
    {
        load (writeFloatWav ("exact.wav", exactFrames (numChannels, numFrames), rate));
    }

    juce::AudioBuffer<float> render (int numFrames, int numChannels = 2)
    {
        juce::AudioBuffer<float> block (numChannels, numFrames);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), liveInput, numFrames);
        Access::renderSamplePlayback (processor, block);
        return block;
    }

    // Channel 0 of the next block holds exactly the given frames of a mono exact sample, then silence.
    void expectFrames (int numFrames, int firstFrame, int numPlayed)
    {
        const auto block = render (numFrames);
        for (int i = 0; i < numFrames; ++i)
        {
            const auto expected = i < numPlayed ? frameValue (0, firstFrame + i) : 0.0f;
            ASSERT_EQ (block.getSample (0, i), expected) << "output " << i;
            ASSERT_EQ (block.getSample (1, i), expected) << "output " << i;
        }
    }

    // While another sample plays, the file made is refused with the message and that sample plays on.
    void expectRefusedWhilePlaying (const std::function<juce::File()>& makeFile, const juce::String& expectedMessage)
    {
        load (writeFloatWav ("good.wav", exactFrames (1, 1000), deviceRate));
        const auto before = Access::loadedSample (processor);
        processor.setSamplePlaying (true);
        expectFrames (64, 0, 64);

        juce::String message ("left over");
        EXPECT_FALSE (processor.loadSample (makeFile(), message));
        EXPECT_EQ (message, expectedMessage);

        EXPECT_EQ (Access::loadedSample (processor), before);
        EXPECT_TRUE (processor.isSamplePlaying());
        expectFrames (64, 64, 64);
        processor.setSamplePlaying (false);
    }

    juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.file (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // JUCE itself opens the file with frames to read, so only the loader's own checks refuse it.
    void expectHostileHeaderRefused (const BytesCase& c)
    {
        const auto file = writeBytes (c.fileName, c.bytes);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        ASSERT_GT (reader->lengthInSamples, 0);

        expectRefusedWhilePlaying ([&]
                                   { return file; },
                                   c.message);
    }

    ScopedWrapperType standalone { juce::AudioProcessor::wrapperType_Standalone };
    QuillwarpAudioProcessor processor;
    TemporaryFolder folder;
};
} // namespace

//==============================================================================
TEST_F (SampleTest, LoadsEachFormatLayoutAndRate)
{
    struct Case
    {
        const char* fileName;
        std::function<std::unique_ptr<juce::AudioFormat>()> makeFormat;
        int bits;
        int channels;
        double rate;
        float tolerance; // largest difference per sample the encoding allows
    };

    const auto wav = []
    { return std::make_unique<juce::WavAudioFormat>(); };
    const auto aiff = []
    { return std::make_unique<juce::AiffAudioFormat>(); };
    const auto flac = []
    { return std::make_unique<juce::FlacAudioFormat>(); };
    const auto ogg = []
    { return std::make_unique<juce::OggVorbisAudioFormat>(); };

    const Case cases[] {
        { "wav8 mono.wav", wav, 8, 1, 44100.0, 1.0e-2f },
        { "wav16 mono.wav", wav, 16, 1, 22050.0, 1.0e-4f },
        { "wav24 stereo.wav", wav, 24, 2, 44100.0, 1.0e-6f },
        { "wav32 three.wav", wav, 32, 3, 48000.0, 0.0f },
        { "aiff stereo.aiff", aiff, 16, 2, 48000.0, 1.0e-4f },
        { "aiff three.aif", aiff, 24, 3, 22050.0, 1.0e-6f },
        { "aiff8 mono.aiff", aiff, 8, 1, 44100.0, 1.0e-2f },
        { "flac mono.flac", flac, 24, 1, 44100.0, 1.0e-6f },
        { "flac three.flac", flac, 16, 3, 48000.0, 1.0e-4f },
        { "ogg stereo.ogg", ogg, 32, 2, 44100.0, 0.05f },
        { "ogg mono.ogg", ogg, 32, 1, 22050.0, 0.05f },
    };

    // Longer than one of the pieces the loader reads at a time.
    constexpr auto numFrames = 70000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto content = sines (c.channels, numFrames, c.rate);
        const auto file = folder.file (c.fileName);
        auto format = c.makeFormat();
        ASSERT_TRUE (writeAudio (file, *format, content, c.rate, c.bits));

        juce::String message ("left over");
        ASSERT_TRUE (processor.loadSample (file, message)) << message;
        EXPECT_TRUE (message.isEmpty());
        EXPECT_TRUE (processor.hasLoadedSample());
        EXPECT_EQ (processor.getLoadedSampleName(), juce::String (c.fileName));

        const auto sample = Access::loadedSample (processor);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->name, juce::String (c.fileName));
        EXPECT_EQ (sample->sampleRate, c.rate);
        ASSERT_EQ (sample->buffer.getNumChannels(), juce::jmin (c.channels, 2));
        ASSERT_EQ (sample->buffer.getNumSamples(), numFrames);

        for (int channel = 0; channel < sample->buffer.getNumChannels(); ++channel)
            EXPECT_LE (maxDifference (sample->buffer, channel, content, channel), c.tolerance) << "channel " << channel;

        // What the loader decodes, in pieces or by its own FLAC decoder, is exactly what one read of
        // the whole file through JUCE's reader gives.
        const std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> oneRead (sample->buffer.getNumChannels(), numFrames);
        ASSERT_TRUE (reader->read (&oneRead, 0, numFrames, 0, true, true));

        for (int channel = 0; channel < oneRead.getNumChannels(); ++channel)
            EXPECT_EQ (std::memcmp (oneRead.getReadPointer (channel), sample->buffer.getReadPointer (channel), sizeof (float) * numFrames), 0) << "channel " << channel;
    }
}

TEST_F (SampleTest, FailuresGiveTheirMessageAndLeaveThePlayingSampleAlone)
{
    struct Case
    {
        const char* what;
        std::function<juce::File()> makeFile;
        const char* message;
    };

    const auto withBytes = [this] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.file (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };
    const auto wavBytes = [this] (int numFrames)
    {
        juce::MemoryBlock bytes;
        writeFloatWav ("scratch.wav", exactFrames (1, numFrames), deviceRate).loadFileAsData (bytes);
        return bytes;
    };
    // A whole file of the format with the last bytes of its data chunk cut off.
    const auto cutOff = [this, withBytes] (const char* name, juce::AudioFormat& format, int bytesCut)
    {
        const auto whole = folder.file (juce::String ("whole ") + name);
        EXPECT_TRUE (writeAudio (whole, format, exactFrames (1, 100), deviceRate, 16));
        juce::MemoryBlock bytes;
        whole.loadFileAsData (bytes);
        bytes.setSize (bytes.getSize() - (size_t) bytesCut);
        return withBytes (name, bytes);
    };
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;

    const auto fake = [this, withBytes] (const char* extension, FakeReaderSettings settings)
    {
        Access::formatManager (processor).registerFormat (new FakeFormat (extension, settings), false);
        return withBytes ((juce::String ("sample") + extension).toRawUTF8(), juce::MemoryBlock (64, true));
    };

    constexpr auto aboveIntRange = juce::int64 { 2147483648 };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    const Case cases[] {
        { "empty path", []
          { return juce::File(); },
          missingMessage },
        { "missing file", [this]
          { return folder.file ("nothing here.wav"); },
          missingMessage },
        { "folder", [this]
          { return folder.folder; },
          missingMessage },
        { "text named .wav", [withBytes]
          { return withBytes ("notes.wav", juce::MemoryBlock ("just some words\n", 16)); },
          unreadableMessage },
        { "unclaimed extension", [withBytes, wavBytes]
          { return withBytes ("sound.txt", wavBytes (10)); },
          unreadableMessage },
        { "WAV without frames", [withBytes, wavBytes]
          { return withBytes ("empty.wav", wavBytes (0)); },
          unreadableMessage },
        { "WAV header cut short", [withBytes, wavBytes]
          { auto b = wavBytes (10); b.setSize (20); return withBytes ("cut.wav", b); },
          unreadableMessage },
        { "WAV data chunk cut short", [&]
          { return cutOff ("cut data.wav", wavFormat, 80); },
          undecodableMessage },
        { "WAV missing one byte of its last frame", [&]
          { return cutOff ("cut byte.wav", wavFormat, 1); },
          undecodableMessage },
        { "AIFF data chunk cut short", [&]
          { return cutOff ("cut data.aiff", aiffFormat, 80); },
          undecodableMessage },
        { "no channels", [fake]
          { return fake (".qwa", { 16, 0, 44100.0, true }); },
          unreadableMessage },
        { "rate zero", [fake]
          { return fake (".qwb", { 16, 1, 0.0, true }); },
          unreadableMessage },
        { "negative rate", [fake]
          { return fake (".qwc", { 16, 1, -44100.0, true }); },
          unreadableMessage },
        { "rate not a number", [fake, nan]
          { return fake (".qwd", { 16, 1, nan, true }); },
          unreadableMessage },
        { "infinite rate", [fake, inf]
          { return fake (".qwe", { 16, 1, inf, true }); },
          unreadableMessage },
        { "too many frames", [fake]
          { return fake (".qwf", { aboveIntRange, 1, 44100.0, true }); },
          tooLongMessage },
        { "read fails", [fake]
          { return fake (".qwg", { 16, 2, 44100.0, false }); },
          undecodableMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefusedWhilePlaying (c.makeFile, c.message);
    }
}

//==============================================================================
namespace
{
// GCC names the sanitizers with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLWARP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLWARP_SANITIZED 1
#endif
#endif
#ifndef QUILLWARP_SANITIZED
#define QUILLWARP_SANITIZED 0
#endif

// Lets the process take little more address space than it already has while it lives, so that
// sizing a buffer for the frames a header claims fails at once instead of filling the memory.
class ScopedAddressSpaceLimit
{
public:
    ScopedAddressSpaceLimit()
    {
        long pagesInUse = 0;
        std::ifstream ("/proc/self/statm") >> pagesInUse;

        if (pagesInUse <= 0 || getrlimit (RLIMIT_AS, &original) != 0)
            return;

        auto lowered = original;
        lowered.rlim_cur = static_cast<rlim_t> (pagesInUse) * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + (rlim_t { 1 } << 30);
        active = setrlimit (RLIMIT_AS, &lowered) == 0;
    }

    ~ScopedAddressSpaceLimit()
    {
        if (active)
            setrlimit (RLIMIT_AS, &original);
    }

    ScopedAddressSpaceLimit (const ScopedAddressSpaceLimit&) = delete;
    ScopedAddressSpaceLimit& operator= (const ScopedAddressSpaceLimit&) = delete;

    bool isActive() const { return active; }

private:
    rlimit original {};
    bool active = false;
};

// The most memory the process has held at once so far.
juce::int64 peakResidentBytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<juce::int64> (usage.ru_maxrss) * 1024;
}
} // namespace

TEST_F (SampleTest, FilesWhoseFramesOutgrowTheReadersBufferAreRefusedPromptly)
{
    // JUCE's WAV and AIFF readers decode through a buffer of 5,760 bytes and loop for ever, taking
    // no frame per pass, once one frame is larger, as it is in most of these. The others stand just
    // past the bounds, or hold samples the readers cannot copy (of 4 bits AIFF's divides by zero).
    // Their frames are all there: only the header is hostile.

    // With its sound chunk first, JUCE takes the frame count of the common chunk as it stands.
    AiffHeader noBytesAFrame { 1, 4, 8 };
    noBytesAFrame.soundBeforeCommon = true;
    AiffHeader negativeChannels { 65535, 16, 1 };
    negativeChannels.soundBeforeCommon = true;

    const BytesCase cases[] {
        { "WAV of 2,881 16-bit channels", "wide.wav", handMadeWav ({ 2881, 16 }, 4), unreadableMessage },
        { "WAV of 1,441 float channels", "wide float.wav", handMadeWav ({ 1441, 32, 3 }, 4), unreadableMessage },
        { "AIFF of 3,000 16-bit channels", "wide.aiff", handMadeAiff ({ 3000, 16 }, 4), unreadableMessage },
        { "WAV of 1,025 float channels, which JUCE could read", "just too wide.wav", handMadeWav ({ 1025, 32, 3 }, 4), unreadableMessage },
        { "AIFF of 1,025 channels", "just too wide.aiff", handMadeAiff ({ 1025, 16 }, 4), unreadableMessage },
        // JUCE reads the channel count as a signed number: this is 4,294,967,295 channels to it.
        { "WAV of 65,535 channels", "negative.wav", handMadeWav ({ 65535, 16, 1, 536870910 }, 0), unreadableMessage },
        { "AIFF of 65,535 channels", "negative.aiff", handMadeAiff (negativeChannels, 0), unreadableMessage },
        { "AIFF of two 32,767-bit samples a frame", "deep.aiff", handMadeAiff ({ 2, 32767 }, 1), unreadableMessage },
        { "AIFF of 40-bit samples", "forty.aiff", handMadeAiff ({ 1, 40 }, 4), unreadableMessage },
        { "AIFF of 4-bit samples, frames of no whole byte", "nibbles.aiff", handMadeAiff (noBytesAFrame, 0), unreadableMessage },
        // The readers copy nothing for sizes other than 8, 16, 24 and 32 bits, leaving memory unwritten.
        { "WAV of 12-bit samples", "twelve.wav", handMadeWav ({ 1, 12 }, 8), unreadableMessage },
        { "WAV of two 20-bit samples a frame", "twenty.wav", handMadeWav ({ 2, 20 }, 8), unreadableMessage },
        { "AIFF of 12-bit samples", "twelve.aiff", handMadeAiff ({ 1, 12 }, 8), unreadableMessage },
        { "AIFF of 20-bit samples", "twenty.aiff", handMadeAiff ({ 2, 20 }, 8), unreadableMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectHostileHeaderRefused (c);
    }
}

TEST_F (SampleTest, FilesOfUpTo1024ChannelsLoadTheirFirstTwo)
{
    struct Case
    {
        const char* what;
        const char* fileName;
        juce::MemoryBlock bytes;
    };

    constexpr auto numFrames = 5;
    const Case cases[] {
        { "WAV of 1,024 float channels", "widest float.wav", handMadeWav ({ 1024, 32, 3 }, numFrames) },
        { "WAV of 1,024 16-bit channels", "widest.wav", handMadeWav ({ 1024, 16 }, numFrames) },
        { "AIFF of 1,024 16-bit channels", "widest.aiff", handMadeAiff ({ 1024, 16 }, numFrames) },
        { "WAV of 3 16-bit channels", "three.wav", handMadeWav ({ 3, 16 }, numFrames) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        load (writeBytes (c.fileName, c.bytes));

        const auto sample = Access::loadedSample (processor);
        ASSERT_NE (sample, nullptr);
        ASSERT_EQ (sample->buffer.getNumChannels(), 2);
        ASSERT_EQ (sample->buffer.getNumSamples(), numFrames);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numFrames; ++i)
                EXPECT_EQ (sample->buffer.getSample (channel, i), frameValue (channel, i)) << "channel " << channel << " frame " << i;
    }
}

TEST_F (SampleTest, HeadersClaimingMoreFramesThanTheFileHoldsAreRefusedBeforeAnythingIsSized)
{
    // Most claims need gigabytes once decoded, beyond the address space left below: sizing a buffer
    // before looking at the file would fail as a sample too long to load.
#if QUILLWARP_SANITIZED
    // Sanitizers reserve more address space than the limit allows; the cases still run without it.
#else
    const ScopedAddressSpaceLimit limit;
    ASSERT_TRUE (limit.isActive());
#endif

    WavHeader maximumRf64 { 2, 32, 3, juce::int64 { 2147483647 } * 8 };
    maximumRf64.rf64 = true;
    WavHeader overlongRf64 { 1, 16, 1, juce::int64 { 2147483648 } * 2 };
    overlongRf64.rf64 = true;
    AiffHeader soundFirst { 2, 16, 2147483647 };
    soundFirst.soundBeforeCommon = true;
    AiffHeader hugeSound { 1, 16, 2147483647 };
    hugeSound.soundBytes = 0xfffffff0;

    const BytesCase cases[] {
        { "WAV claiming 2,147,483,647 frames", "claims.wav", handMadeWav ({ 1, 16, 1, 0xfffffffe }, 2000), undecodableMessage },
        { "stereo WAV claiming a billion frames", "claims stereo.wav", handMadeWav ({ 2, 16, 1, 0xfffffffc }, 1000), undecodableMessage },
        { "WAV of 1,024 channels claiming 4 GB of frames", "claims wide.wav", handMadeWav ({ 1024, 32, 3, 0xfffff000 }, 1), undecodableMessage },
        { "RF64 claiming 2,147,483,647 stereo float frames", "claims.rf64.wav", handMadeWav (maximumRf64, 500), undecodableMessage },
        { "AIFF claiming 2,147,483,644 frames", "claims.aiff", handMadeAiff (hugeSound, 2000), undecodableMessage },
        { "AIFF with its sound first, claiming 2,147,483,647 frames", "claims first.aiff", handMadeAiff (soundFirst, 1000), undecodableMessage },
        // Longer than any sample can be, whatever the file holds.
        { "RF64 claiming 2,147,483,648 frames", "overlong.rf64.wav", handMadeWav (overlongRf64, 500), tooLongMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectHostileHeaderRefused (c);
    }
}

TEST_F (SampleTest, WholeFlacFilesOfAnyLengthLoadEveryFrame)
{
    // The encoder's best setting cuts the stream into blocks of 4096 frames, its setting 1 into
    // blocks of 1152: lengths on and beside those boundaries. JUCE's writer rounds each sample to
    // 32 bits and drops the bits below the file's depth, so the values are exact to one step of
    // that depth; a frame lost, moved or silent is off by far more.
    struct Case
    {
        int channels;
        int bits;
        int numFrames;
        int quality;
        bool lengthStored;
    };

    const Case cases[] {
        { 1, 16, 4096, 8, true },
        { 2, 16, 8192, 8, true },
        { 2, 24, 12288, 8, true },
        { 1, 24, 4095, 8, true },
        { 2, 16, 4097, 8, true },
        { 3, 16, 10007, 8, true },
        { 1, 16, 1, 8, true },
        { 2, 24, 3456, 1, true },
        { 1, 16, 1153, 1, true },
        { 2, 24, 100000, 8, true },
        { 1, 16, 70000, 1, true },
        // JUCE decodes a stream that does not store its length once to count its frames.
        { 2, 16, 5000, 8, false },
        { 1, 24, 8192, 8, false },
        { 2, 16, 70001, 8, false },
    };

    juce::FlacAudioFormat flac;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels of " << c.bits << " bits, " << c.numFrames << " frames, quality " << c.quality
                                         << (c.lengthStored ? "" : ", length not stored"));
        const auto content = exactFrames (c.channels, c.numFrames);
        const auto file = folder.file ("whole.flac");
        ASSERT_TRUE (writeAudio (file, flac, content, deviceRate, c.bits, c.quality));

        if (! c.lengthStored)
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            setFlacDeclaredLength (bytes, 0);
            writeBytes ("whole.flac", bytes);
        }

        load (file);
        const auto sample = Access::loadedSample (processor);
        ASSERT_NE (sample, nullptr);
        ASSERT_EQ (sample->buffer.getNumChannels(), juce::jmin (c.channels, 2));
        ASSERT_EQ (sample->buffer.getNumSamples(), c.numFrames);

        const auto step = 1.0f / static_cast<float> (1 << (c.bits - 1));
        for (int channel = 0; channel < sample->buffer.getNumChannels(); ++channel)
            EXPECT_LE (maxDifference (sample->buffer, channel, content, channel), step) << "channel " << channel;
    }
}

TEST_F (SampleTest, FlacFilesEndingBeforeTheirDeclaredLengthOrDamagedAreRefused)
{
    struct Source
    {
        int channels;
        int bits;
        int numFrames;
        int quality;
    };

    // Streams of one block; of three, the last short; of eight small ones, the last short.
    const Source sources[] {
        { 1, 16, 4096, 8 },
        { 2, 24, 10007, 8 },
        { 3, 16, 8192, 1 },
    };

    juce::FlacAudioFormat flac;

    const auto flacBytes = [&] (const Source& s, int numFrames)
    {
        const auto file = folder.file ("source.flac");
        EXPECT_TRUE (writeAudio (file, flac, exactFrames (s.channels, numFrames), deviceRate, s.bits, s.quality));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };

    for (const auto& s : sources)
    {
        const auto whole = flacBytes (s, s.numFrames);
        const auto framesStart = flacFramesStart (whole);
        const auto size = whole.getSize();
        ASSERT_GT (framesStart, 42u);
        ASSERT_LT (framesStart + 16, size);

        // A stream of the first block alone encodes it the same way, so its length is where the
        // whole stream's second frame begins.
        const auto firstBlock = flacBytes (s, s.quality == 1 ? 1152 : 4096);
        const auto firstFrameEnd = firstBlock.getSize();
        ASSERT_EQ (flacFramesStart (firstBlock), framesStart);
        ASSERT_EQ (std::memcmp (whole.begin() + framesStart, firstBlock.begin() + framesStart, firstFrameEnd - framesStart), 0);

        const auto cutTo = [&] (size_t length)
        {
            juce::MemoryBlock bytes (whole);
            bytes.setSize (length);
            return bytes;
        };
        const auto declaring = [&] (juce::uint64 numFrames)
        {
            juce::MemoryBlock bytes (whole);
            setFlacDeclaredLength (bytes, numFrames);
            return bytes;
        };

        std::vector<BytesCase> cases {
            { "cut inside its stream information", "cut.flac", cutTo (30), unreadableMessage },
            { "cut inside its later metadata", "cut.flac", cutTo (framesStart - 4), undecodableMessage },
            { "cut to its metadata", "cut.flac", cutTo (framesStart), undecodableMessage },
            { "cut inside its first frame", "cut.flac", cutTo (framesStart + 16), undecodableMessage },
            { "cut half way", "cut.flac", cutTo (size / 2), undecodableMessage },
            { "cut three bytes short", "cut.flac", cutTo (size - 3), undecodableMessage },
            { "cut one byte short", "cut.flac", cutTo (size - 1), undecodableMessage },
            { "declaring one frame more than it holds", "long.flac", declaring (static_cast<juce::uint64> (s.numFrames) + 1), undecodableMessage },
            { "declaring twice the frames it holds", "long.flac", declaring (2 * static_cast<juce::uint64> (s.numFrames)), undecodableMessage },
        };

        if (firstFrameEnd < size)
            cases.push_back ({ "cut after its first frame", "cut.flac", cutTo (firstFrameEnd), undecodableMessage });

        // Damaged metadata, from which JUCE's reader goes on: the too short block leaves silence.
        const auto inserting = [&] (size_t position, const juce::MemoryBlock& inserted)
        {
            juce::MemoryBlock bytes (whole);
            bytes.insert (inserted.getData(), inserted.getSize(), position);
            return bytes;
        };
        juce::MemoryBlock secondStreamInfo (whole.begin() + 4, flacStreamInfoEnd - 4);
        secondStreamInfo[0] = 0; // a stream information block, not the last of the metadata
        const juce::uint8 tooShortApplicationBlock[] { 2, 0, 0, 2, 'Q', 'W' };
        auto oneBitSamples = whole;
        setFlacSampleSize (oneBitSamples, 1);

        cases.push_back ({ "with a second stream information block",
                           "damaged.flac",
                           inserting (flacStreamInfoEnd, secondStreamInfo),
                           unreadableMessage });
        cases.push_back ({ "with a block shorter than the application ID it must begin with",
                           "damaged.flac",
                           inserting (flacStreamInfoEnd, juce::MemoryBlock (tooShortApplicationBlock, sizeof (tooShortApplicationBlock))),
                           unreadableMessage });
        cases.push_back ({ "giving samples of one bit", "damaged.flac", oneBitSamples, unreadableMessage });

        // Scaled by the wrong size, its samples would be noise.
        auto framesOfAnotherSize = whole;
        setFlacSampleSize (framesOfAnotherSize, s.bits - 4);
        cases.push_back ({ "whose frames hold samples of another size than it gives",
                           "damaged.flac",
                           framesOfAnotherSize,
                           undecodableMessage });

        // A damaged first frame. JUCE's reader counts what decodes of a stream that does not store
        // its length, and would load the blocks after the damaged one in its place.
        auto firstFrameSyncLost = whole;
        firstFrameSyncLost[framesStart] = 0;
        cases.push_back ({ "first frame without its sync code", "damaged.flac", firstFrameSyncLost, undecodableMessage });

        if (firstFrameEnd < size)
        {
            auto firstFrameGarbled = whole;
            firstFrameGarbled[(framesStart + firstFrameEnd) / 2] ^= 0x5a;
            setFlacDeclaredLength (firstFrameGarbled, 0);
            cases.push_back ({ "first frame garbled, length not stored", "damaged.flac", firstFrameGarbled, undecodableMessage });
        }

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << s.channels << " channels of " << s.bits << " bits, " << s.numFrames << " frames, " << c.what);
            expectRefusedWhilePlaying ([&]
                                       { return writeBytes (c.fileName, c.bytes); },
                                       c.message);
        }
    }
}

TEST_F (SampleTest, FlacClaimingFarMoreFramesThanItHoldsIsRefusedWithoutFillingTheClaim)
{
    // FLAC compresses without bound, so the claim stands until the frames run out: the buffer is
    // sized for 400 million frames, but only the frames read may ever be written.
    const auto file = folder.file ("source.flac");
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeAudio (file, flac, exactFrames (1, 10000), deviceRate, 16));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    setFlacDeclaredLength (bytes, 400000000);

    [[maybe_unused]] const auto peakBefore = peakResidentBytes();
    expectRefusedWhilePlaying ([&]
                               { return writeBytes ("claims.flac", bytes); },
                               undecodableMessage);
#if ! QUILLWARP_SANITIZED
    // Filling the claim would take 1.6 GB.
    EXPECT_LT (peakResidentBytes() - peakBefore, juce::int64 { 64 } << 20);
#endif
}

//==============================================================================
namespace
{
// The whole Ogg pages of a file in order, each as the range of bytes it takes: a header of 27
// bytes ending in the number of segments, the segments' lengths, then the segments.
std::vector<juce::Range<size_t>> oggPages (const juce::MemoryBlock& bytes)
{
    std::vector<juce::Range<size_t>> pages;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    for (size_t start = 0; start + 27 <= size && std::memcmp (data + start, "OggS", 4) == 0;)
    {
        const auto numSegments = size_t { data[start + 26] };
        auto length = 27 + numSegments;

        for (size_t s = 0; s < numSegments && start + 27 + s < size; ++s)
            length += data[start + 27 + s];

        if (start + length > size)
            break;

        pages.push_back ({ start, start + length });
        start += length;
    }

    return pages;
}

// The granule position of the file's last page that has one: the length the decoder reports.
juce::int64 lastGranule (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    auto granule = juce::int64 { -1 };

    for (const auto& page : oggPages (bytes))
        if (const auto g = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (data + page.getStart() + 6)); g != -1)
            granule = g;

    return granule;
}

// Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first, starting from zero.
juce::uint32 oggChecksum (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<juce::uint32> (data[i]) << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

// Gives the page a checksum that matches its bytes, so that the decoder believes them.
void resealPage (juce::MemoryBlock& bytes, juce::Range<size_t> page)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData()) + page.getStart();
    std::fill_n (data + 22, 4, juce::uint8 { 0 });
    const auto crc = oggChecksum (data, page.getLength());

    for (int i = 0; i < 4; ++i)
        data[22 + i] = static_cast<juce::uint8> (crc >> (8 * i));
}

// Writes the page's fields given in little-endian order.
void rewritePage (juce::MemoryBlock& bytes, juce::Range<size_t> page, size_t field, juce::uint64 value, int fieldBytes)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData()) + page.getStart();

    for (int i = 0; i < fieldBytes; ++i)
        data[field + static_cast<size_t> (i)] = static_cast<juce::uint8> (value >> (8 * i));

    resealPage (bytes, page);
}

// Gives the first codebook of the file's last setup header three codes of one bit, which no code
// tree holds; the header still parses. libvorbisenc writes that book unordered and not sparse:
// after the packet type, "vorbis", the count of books, the book's sync pattern, its dimensions and
// its number of entries come a bit for each of those two, then each entry's length less one in five bits.
juce::MemoryBlock withOverfullCodebook (juce::MemoryBlock bytes)
{
    const auto* const setupMarker = "\x05vorbis";
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    size_t setup = 0;

    for (size_t i = 0; i + 7 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, setupMarker, 7) == 0)
            setup = i;

    const auto flags = setup + 7 + 1 + 3 + 2 + 3;
    EXPECT_GT (setup, 0u);
    EXPECT_EQ (std::memcmp (data + setup + 8, "BCV", 3), 0);
    EXPECT_EQ (data[flags] & 0x03, 0) << "an ordered or sparse book";

    data[flags] &= 0x03;
    data[flags + 1] = 0;
    data[flags + 2] &= 0xfe;

    for (const auto& page : oggPages (bytes))
        if (page.contains (flags + 2))
            resealPage (bytes, page);

    return bytes;
}

// Makes the file's last page claim the granule position given.
juce::MemoryBlock withLastGranule (juce::MemoryBlock bytes, juce::int64 granule)
{
    rewritePage (bytes, oggPages (bytes).back(), 6, static_cast<juce::uint64> (granule), 8);
    return bytes;
}

// Gives every page of the file the serial number of the other file's stream.
juce::MemoryBlock withSerialNumberOf (juce::MemoryBlock bytes, const juce::MemoryBlock& other)
{
    const auto serialNumber = juce::ByteOrder::littleEndianInt (static_cast<const juce::uint8*> (other.getData()) + 14);

    for (const auto& page : oggPages (bytes))
        rewritePage (bytes, page, 14, serialNumber, 4);

    return bytes;
}

juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock bytes;

    for (const auto& part : parts)
        bytes.append (part.getData(), part.getSize());

    return bytes;
}
} // namespace

TEST_F (SampleTest, OggVorbisLinksAndClaims)
{
    // One link is a whole file as JUCE writes it, noise so that it takes many pages, with a serial
    // number of its own; a chained file is such files one after another.
    const auto link = [this] (int channels, double seconds, double rate)
    {
        const auto numFrames = static_cast<int> (seconds * rate);
        juce::AudioBuffer<float> content (channels, numFrames);
        juce::Random random (channels * 1000 + numFrames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numFrames; ++i)
                content.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

        const auto file = folder.file ("link.ogg");
        juce::OggVorbisAudioFormat ogg;
        EXPECT_TRUE (writeAudio (file, ogg, content, rate, 32));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };

    // What the decoder makes of one link alone, cut to the frames given.
    const auto decoded = [] (const juce::MemoryBlock& bytes, juce::int64 numFrames)
    {
        juce::OggVorbisAudioFormat ogg;
        const std::unique_ptr<juce::AudioFormatReader> reader (ogg.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        juce::AudioBuffer<float> frames;

        if (reader == nullptr)
            return frames;

        frames.setSize (juce::jmin (2, static_cast<int> (reader->numChannels)), static_cast<int> (numFrames));
        reader->read (&frames, 0, frames.getNumSamples(), 0, true, true);
        return frames;
    };

    const auto stereo = link (2, 2.0, deviceRate);
    const auto otherStereo = link (2, 1.5, deviceRate);
    const auto mono = link (1, 1.0, deviceRate);
    // Not six: libvorbisenc leaks the set-up it makes for that layout, which the sanitizer run reports.
    const auto eightChannels = link (8, 1.0, deviceRate);
    const auto lowRate = link (2, 1.0, 22050.0);
    constexpr auto stereoFrames = juce::int64 { 96000 };
    constexpr auto otherStereoFrames = juce::int64 { 72000 };

    juce::AudioBuffer<float> bothLinks (2, static_cast<int> (stereoFrames + otherStereoFrames));
    const auto first = decoded (stereo, stereoFrames);
    const auto second = decoded (otherStereo, otherStereoFrames);

    for (int c = 0; c < 2; ++c)
    {
        bothLinks.copyFrom (c, 0, first, c, 0, static_cast<int> (stereoFrames));
        bothLinks.copyFrom (c, static_cast<int> (stereoFrames), second, c, 0, static_cast<int> (otherStereoFrames));
    }

    // Cut short, the file ends at its last whole page, whose granule position gives the length.
    auto halfStereo = stereo;
    halfStereo.setSize (stereo.getSize() / 2);
    const auto halfFrames = lastGranule (halfStereo);
    ASSERT_GT (halfFrames, stereoFrames / 4);
    ASSERT_LT (halfFrames, stereoFrames * 3 / 4);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;               // the refusal, or nullptr for a file that loads...
        juce::AudioBuffer<float> expected; // ...as exactly these frames, in the first link's rate
    };

    const Case cases[] {
        // Decoding the second link read past the decoder's channels.
        { "stereo link, then a mono link", joined ({ stereo, mono }), unreadableMessage, {} },
        { "eight channels, then a stereo link", joined ({ eightChannels, stereo }), unreadableMessage, {} },
        { "mono link, then a stereo link", joined ({ mono, stereo }), unreadableMessage, {} },
        // The second link played 2.18 times too fast.
        { "2 s at 48 kHz, then 1 s at 22.05 kHz", joined ({ stereo, lowRate }), unreadableMessage, {} },
        // Taken for one link as long as the second stream, the first part of which loaded.
        { "one file twice", joined ({ stereo, stereo }), unreadableMessage, {} },
        { "stereo link, then a mono link of the same serial number",
          joined ({ stereo, withSerialNumberOf (mono, stereo) }),
          unreadableMessage,
          {} },
        // Took the app down with a division by zero inside libvorbis, or loaded silence.
        { "a setup header whose codebook over-fills its code tree", withOverfullCodebook (stereo), unreadableMessage, {} },
        { "second of two links with such a setup header",
          joined ({ stereo, withOverfullCodebook (otherStereo) }),
          unreadableMessage,
          {} },
        { "two stereo links at 48 kHz", joined ({ stereo, otherStereo }), nullptr, bothLinks },
        { "cut short", halfStereo, nullptr, decoded (stereo, halfFrames) },
        // Filled with silence beyond their audio.
        { "claiming a tenth of a second more", withLastGranule (stereo, stereoFrames + 4800), undecodableMessage, {} },
        { "claiming 100,000,000 frames", withLastGranule (stereo, 100000000), undecodableMessage, {} },
        { "claiming 2,147,483,647 frames", withLastGranule (stereo, 2147483647), undecodableMessage, {} },
        { "first of two links claiming 100,000,000 frames",
          joined ({ withLastGranule (stereo, 100000000), otherStereo }),
          undecodableMessage,
          {} },
        // Cut to 32 bits, these claims read as too long, as no frames and as the file's real length.
        { "claiming 3,000,000,000 frames", withLastGranule (stereo, 3000000000), undecodableMessage, {} },
        { "claiming 2^32 frames", withLastGranule (stereo, juce::int64 { 1 } << 32), undecodableMessage, {} },
        { "claiming 2^32 frames more than it holds",
          withLastGranule (stereo, (juce::int64 { 1 } << 32) + stereoFrames),
          undecodableMessage,
          {} },
    };

    [[maybe_unused]] const auto peakBefore = peakResidentBytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeBytes ("sample.ogg", c.bytes);

        if (c.message != nullptr)
        {
            expectRefusedWhilePlaying ([&]
                                       { return file; },
                                       c.message);
            continue;
        }

        load (file);
        const auto sample = Access::loadedSample (processor);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->sampleRate, deviceRate);
        ASSERT_EQ (sample->buffer.getNumChannels(), c.expected.getNumChannels());
        ASSERT_EQ (sample->buffer.getNumSamples(), c.expected.getNumSamples());

        const auto bytesPerChannel = sizeof (float) * static_cast<size_t> (c.expected.getNumSamples());

        for (int channel = 0; channel < c.expected.getNumChannels(); ++channel)
            EXPECT_EQ (std::memcmp (sample->buffer.getReadPointer (channel),
                                    c.expected.getReadPointer (channel),
                                    bytesPerChannel),
                       0)
                << "channel " << channel;
    }

#if ! QUILLWARP_SANITIZED
    // Sizing and filling a claim of 100,000,000 stereo frames takes 800 MB, the largest loadable claim 17 GB.
    EXPECT_LT (peakResidentBytes() - peakBefore, juce::int64 { 64 } << 20);
#endif
}

TEST_F (SampleTest, RunningOutOfMemoryReportsTheSampleTooLong)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit below allows";
#else
    // 2147483647 stereo frames need 16 GiB; an address-space limit a little above what the test
    // already uses makes that allocation fail on any machine.
    Access::formatManager (processor).registerFormat (new FakeFormat (".qwhuge", { 2147483647, 2, 44100.0, true }), false);
    const auto file = folder.file ("sample.qwhuge");
    file.replaceWithText ("stand-in");

    load (writeFloatWav ("good.wav", exactFrames (1, 1000), deviceRate));
    processor.setSamplePlaying (true);
    const auto before = Access::loadedSample (processor);

    long pagesInUse = 0;
    std::ifstream ("/proc/self/statm") >> pagesInUse;
    ASSERT_GT (pagesInUse, 0);

    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_AS, &original), 0);
    auto lowered = original;
    lowered.rlim_cur = static_cast<rlim_t> (pagesInUse) * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + (rlim_t { 1 } << 30);
    ASSERT_EQ (setrlimit (RLIMIT_AS, &lowered), 0);

    juce::String message;
    const auto loaded = processor.loadSample (file, message);
    setrlimit (RLIMIT_AS, &original);

    EXPECT_FALSE (loaded);
    EXPECT_EQ (message, juce::String (tooLongMessage));
    EXPECT_EQ (Access::loadedSample (processor), before);
    EXPECT_TRUE (processor.isSamplePlaying());
#endif
}

TEST_F (SampleTest, NewSampleReplacesTheOldStoppedAndRewound)
{
    loadExact (2, 500, deviceRate);
    processor.setSamplePlaying (true);
    render (100);

    const auto next = writeFloatWav ("next one.wav", exactFrames (1, 300), deviceRate);
    juce::String message ("left over");
    ASSERT_TRUE (processor.loadSample (next, message));
    EXPECT_TRUE (message.isEmpty());
    EXPECT_FALSE (processor.isSamplePlaying());
    EXPECT_EQ (processor.getLoadedSampleName(), "next one.wav");
    EXPECT_EQ (Access::loadedSample (processor)->buffer.getNumChannels(), 1);

    expectFrames (64, 0, 0);
    processor.setSamplePlaying (true);
    expectFrames (64, 0, 64);
}

TEST_F (SampleTest, HalfRateSampleAlternatesFramesAndMidpoints)
{
    constexpr auto numFrames = 40;
    processor.prepareToPlay (44100.0, 512);
    loadExact (1, numFrames, 22050.0);
    processor.setSamplePlaying (true);

    const auto block = render (2 * numFrames + 10);
    for (int k = 0; k < 2 * numFrames; ++k)
    {
        const auto j = k / 2;
        const auto next = juce::jmin (j + 1, numFrames - 1);
        const auto expected = k % 2 == 0 ? frameValue (0, j) : 0.5f * (frameValue (0, j) + frameValue (0, next));
        ASSERT_EQ (block.getSample (0, k), expected) << "output " << k;
    }

    // The last frame is heard at full value, then the preview ends by itself.
    EXPECT_EQ (block.getSample (0, 2 * numFrames - 1), frameValue (0, numFrames - 1));
    for (int k = 2 * numFrames; k < block.getNumSamples(); ++k)
        ASSERT_EQ (block.getSample (0, k), 0.0f) << "output " << k;
    EXPECT_FALSE (processor.isSamplePlaying());
}

TEST_F (SampleTest, UnevenRateRatioReadsADoublePositionAndBlendsInSinglePrecision)
{
    // 44100 / 48000 has no exact binary form: a position kept or carried between blocks as a float,
    // a fraction taken from a float position, or another blend formula each change most outputs.
    constexpr auto numFrames = 4000;
    constexpr auto sampleRate = 44100.0;
    const auto content = sines (1, numFrames, sampleRate);
    load (writeFloatWav ("uneven.wav", content, sampleRate));
    processor.setSamplePlaying (true);

    std::vector<float> expected;
    const auto* source = content.getReadPointer (0);
    for (auto pos = 0.0; pos < static_cast<double> (numFrames); pos += sampleRate / deviceRate)
    {
        const auto i0 = static_cast<int> (pos);
        const auto i1 = juce::jmin (i0 + 1, numFrames - 1);
        const auto frac = static_cast<float> (pos - static_cast<double> (i0));
        expected.push_back ((source[i1] - source[i0]) * frac + source[i0]);
    }
    ASSERT_EQ (expected.size(), 4354u);

    constexpr auto blockSize = 512;
    for (size_t start = 0; start <= expected.size(); start += blockSize)
    {
        const auto block = render (blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto k = start + static_cast<size_t> (i);
            const auto value = k < expected.size() ? expected[k] : 0.0f;
            ASSERT_EQ (block.getSample (0, i), value) << "output " << k;
            ASSERT_EQ (block.getSample (1, i), value) << "output " << k;
        }
    }
    EXPECT_FALSE (processor.isSamplePlaying());
}

TEST_F (SampleTest, SampleAtTheDeviceRatePlaysExactlyAcrossBlocksAndStops)
{
    loadExact (1, 100, deviceRate);
    processor.setSamplePlaying (true);

    expectFrames (64, 0, 64);
    EXPECT_TRUE (processor.isSamplePlaying());
    expectFrames (64, 64, 36);
    EXPECT_FALSE (processor.isSamplePlaying());
    expectFrames (64, 0, 0);
}

TEST_F (SampleTest, ChannelsMapOntoTheOutput)
{
    struct Case
    {
        int sampleChannels;
        int outputChannels;
        int sourceOfOutput[2]; // the sample channel each output channel carries
    };

    const Case cases[] {
        { 1, 2, { 0, 0 } },
        { 2, 2, { 0, 1 } },
        { 2, 1, { 0, -1 } },
        { 1, 1, { 0, -1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleChannels << " into " << c.outputChannels);
        loadExact (c.sampleChannels, 200, deviceRate);
        processor.setSamplePlaying (true);

        const auto block = render (64, c.outputChannels);
        for (int out = 0; out < c.outputChannels; ++out)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (block.getSample (out, i), frameValue (c.sourceOfOutput[out], i)) << "channel " << out << " output " << i;
    }
}

TEST_F (SampleTest, EmptyBlocksChangeNothing)
{
    loadExact (1, 128, deviceRate);
    processor.setSamplePlaying (true);

    render (0);
    expectFrames (64, 0, 64);
    render (0);
    expectFrames (64, 64, 64);

    // Standing exactly at the end: an empty block does not end the preview, the next block does.
    render (0);
    EXPECT_TRUE (processor.isSamplePlaying());
    EXPECT_EQ (Access::playPosition (processor), 128.0);
    expectFrames (64, 0, 0);
    EXPECT_FALSE (processor.isSamplePlaying());
}

TEST_F (SampleTest, StartsRewindOnlyWhenStopped)
{
    loadExact (1, 300, deviceRate);

    processor.setSamplePlaying (true);
    expectFrames (64, 0, 64);
    processor.setSamplePlaying (true);
    expectFrames (64, 64, 64);

    processor.setSamplePlaying (false);
    EXPECT_FALSE (processor.isSamplePlaying());
    expectFrames (64, 0, 0);
    processor.setSamplePlaying (true);
    expectFrames (64, 0, 64);

    // Played to its end, then started again.
    render (300);
    EXPECT_FALSE (processor.isSamplePlaying());
    processor.setSamplePlaying (true);
    expectFrames (64, 0, 64);

    // A restart of the device rewinds a preview that goes on playing.
    processor.prepareToPlay (deviceRate, 512);
    EXPECT_TRUE (processor.isSamplePlaying());
    expectFrames (64, 0, 64);
}

TEST_F (SampleTest, StartWithoutASampleStaysStopped)
{
    processor.setSamplePlaying (true);
    EXPECT_FALSE (processor.isSamplePlaying());
    EXPECT_FALSE (processor.hasLoadedSample());
    EXPECT_EQ (processor.getLoadedSampleName(), juce::String());
}

//==============================================================================
namespace
{
// Runs one block through the whole processor with the effect mixed out, so what the engine
// received comes out unchanged once its ramps have settled.
class SampleBlockTest : public ::testing::Test
{
protected:
    void prepare (QuillwarpAudioProcessor& processor)
    {
        setPlain (processor, "mix", 0.0f);
        processor.prepareToPlay (48000.0, 4096);
        process (processor, 4096);
    }

    static juce::AudioBuffer<float> process (QuillwarpAudioProcessor& processor, int numFrames)
    {
        juce::AudioBuffer<float> block (2, numFrames);
        for (int i = 0; i < numFrames; ++i)
        {
            block.setSample (0, i, 0.25f);
            block.setSample (1, i, -0.125f);
        }
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        return block;
    }

    static void expectConstant (const juce::AudioBuffer<float>& block, float left, float right)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            ASSERT_EQ (block.getSample (0, i), left) << i;
            ASSERT_EQ (block.getSample (1, i), right) << i;
        }
    }

    juce::File writeSample()
    {
        const auto file = folder.file ("block.wav");
        juce::WavAudioFormat wav;
        EXPECT_TRUE (writeAudio (file, wav, exactFrames (2, 1000), 48000.0, 32));
        return file;
    }

    TemporaryFolder folder;
};
} // namespace

TEST_F (SampleBlockTest, StandaloneHearsLiveInputUntilASampleIsLoaded)
{
    const ScopedWrapperType standalone (juce::AudioProcessor::wrapperType_Standalone);
    QuillwarpAudioProcessor processor;
    prepare (processor);

    expectConstant (process (processor, 256), 0.25f, -0.125f);

    juce::String message;
    ASSERT_TRUE (processor.loadSample (writeSample(), message));
    expectConstant (process (processor, 256), 0.0f, 0.0f);

    processor.setSamplePlaying (true);
    const auto block = process (processor, 256);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (block.getSample (0, i), frameValue (0, i)) << i;
        ASSERT_EQ (block.getSample (1, i), frameValue (1, i)) << i;
    }

    processor.setSamplePlaying (false);
    expectConstant (process (processor, 256), 0.0f, 0.0f);
}

TEST_F (SampleBlockTest, HostNeverPreviews)
{
    const ScopedWrapperType host (juce::AudioProcessor::wrapperType_VST3);
    QuillwarpAudioProcessor processor;
    prepare (processor);

    juce::String message;
    ASSERT_TRUE (processor.loadSample (writeSample(), message));
    processor.setSamplePlaying (true);
    EXPECT_FALSE (processor.isSamplePlaying());

    expectConstant (process (processor, 256), 0.25f, -0.125f);
}

TEST_F (SampleTest, PreviewOfHugeFloatValuesNeverMakesTheOutputNonFinite)
{
    // A float file may hold any value; the preview's interpolation between +3e38 and -3e38 alone
    // overflows. Nothing of it may reach the output or stay in the effect's lines.
    juce::AudioBuffer<float> content (2, 48000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < content.getNumSamples(); ++i)
            content.setSample (c, i, i < 24000 ? (i % 2 == 0 ? 3.0e38f : -3.0e38f) : 0.25f * std::sin (0.01f * static_cast<float> (i)));

    load (writeFloatWav ("huge.wav", content, 44100.0));
    processor.setSamplePlaying (true);

    juce::MidiBuffer midi;

    for (int block = 0; block < 140; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block << " channel " << c << " sample " << i;
    }
}
