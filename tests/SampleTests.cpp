#include "tests/ProcessorTestAccess.h"
#include "tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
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

bool writeAudio (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& content, double rate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    const auto bestQuality = juce::jmax (0, format.getQualityOptions().size() - 1);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (content.getNumChannels()), bits, {}, bestQuality));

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
    const auto value = static_cast<float> ((frame * frame) % 97 + 1) / 128.0f;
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

void setPlain (QuillwarpAudioProcessor& processor, const char* id, float plain)
{
    auto* param = processor.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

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
        { "wav16 mono.wav", wav, 16, 1, 22050.0, 1.0e-4f },
        { "wav24 stereo.wav", wav, 24, 2, 44100.0, 1.0e-6f },
        { "wav32 three.wav", wav, 32, 3, 48000.0, 0.0f },
        { "aiff stereo.aiff", aiff, 16, 2, 48000.0, 1.0e-4f },
        { "aiff three.aif", aiff, 24, 3, 22050.0, 1.0e-6f },
        { "flac mono.flac", flac, 24, 1, 44100.0, 1.0e-6f },
        { "flac three.flac", flac, 16, 3, 48000.0, 1.0e-4f },
        { "ogg stereo.ogg", ogg, 32, 2, 44100.0, 0.05f },
        { "ogg mono.ogg", ogg, 32, 1, 22050.0, 0.05f },
    };

    constexpr auto numFrames = 3000;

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
        { "too many frames", [fake, aboveIntRange]
          { return fake (".qwf", { aboveIntRange, 1, 44100.0, true }); },
          tooLongMessage },
        { "read fails", [fake]
          { return fake (".qwg", { 16, 2, 44100.0, false }); },
          undecodableMessage },
    };

    const auto good = writeFloatWav ("good.wav", exactFrames (1, 1000), deviceRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        load (good);
        const auto before = Access::loadedSample (processor);
        processor.setSamplePlaying (true);
        expectFrames (64, 0, 64);

        juce::String message ("left over");
        EXPECT_FALSE (processor.loadSample (c.makeFile(), message));
        EXPECT_EQ (message, juce::String (c.message));

        EXPECT_EQ (Access::loadedSample (processor), before);
        EXPECT_TRUE (processor.isSamplePlaying());
        expectFrames (64, 64, 64);
        processor.setSamplePlaying (false);
    }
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
