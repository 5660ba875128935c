#include "processor/QuillwarpAudioProcessor.h"

#include "processor/FlacFrameDecoder.h"
#include "processor/OggVorbisSurvey.h"

#include <cmath>
#include <limits>
#include <new>
#include <thread>

namespace
{
constexpr auto missingFileMessage = "The selected sample does not exist.";
constexpr auto unreadableMessage = "Quillwarp could not read this audio file.";
constexpr auto tooLongMessage = "The selected sample is too long to load into memory.";
constexpr auto undecodableMessage = "Quillwarp could not decode this audio file.";

constexpr juce::int64 maximumFrames = std::numeric_limits<int>::max();
constexpr int maximumSampleChannels = 2;
constexpr double minimumDeviceRate = 8000.0;

// JUCE's WAV and AIFF readers decode through a buffer of 5,760 bytes and, once one frame is larger,
// take no frame per pass and never finish. Real recordings stay far below these bounds (immersive
// masters and high-order ambisonics carry up to about 128 channels), and a frame of 1024 samples
// of 32 bits still fits.
constexpr unsigned int maximumFileChannels = 1024;

bool isUsableSampleRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0;
}

enum class Encoding
{
    uncompressed, // WAV, AIFF: each frame takes the same bytes, which the reader asks for exactly
    flac,
    oggVorbis,
    other
};

Encoding encodingOf (const juce::AudioFormat& format)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr || dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return Encoding::uncompressed;

    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return Encoding::flac;

    if (dynamic_cast<const juce::OggVorbisAudioFormat*> (&format) != nullptr)
        return Encoding::oggVorbis;

    return Encoding::other;
}

// JUCE's WAV and AIFF readers report success for a file that ends before the frames its header
// declares, with silence in place of the missing ones. Reading through this stream shows such a
// cut-off file as the failed read that it is: the readers ask for exactly the frames they decode,
// so any short read is a cut.
class CutOffDetectingStream final : public juce::InputStream
{
public:
    explicit CutOffDetectingStream (std::unique_ptr<juce::InputStream> sourceToUse)
        : source (std::move (sourceToUse))
    {
    }

    // Header parsing may probe past the end on purpose; only the frames' reads count.
    void startWatching() { watching = true; }
    bool endedEarly() const { return cutOff; }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);
        cutOff = cutOff || (watching && bytesRead < maxBytesToRead);
        return bytesRead;
    }

    bool isExhausted() override { return source->isExhausted(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false, cutOff = false;
};

struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    Encoding encoding = Encoding::other;
    CutOffDetectingStream* cutOffDetector = nullptr; // owned by the reader; only for WAV and AIFF
};

// The registered formats that claim the file's extension are tried in order of registration, as
// AudioFormatManager::createReaderFor does; the first reader made is used.
OpenedReader openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        std::unique_ptr<juce::InputStream> stream = file.createInputStream();
        if (stream == nullptr)
            continue;

        const auto encoding = encodingOf (*format);
        CutOffDetectingStream* detector = nullptr;

        if (encoding == Encoding::uncompressed)
        {
            auto wrapped = std::make_unique<CutOffDetectingStream> (std::move (stream));
            detector = wrapped.get();
            stream = std::move (wrapped);
        }

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return { std::unique_ptr<juce::AudioFormatReader> (reader), encoding, detector };
    }

    return {};
}

// As JUCE's WAV and AIFF readers size a frame. A WAV header that gives its sample size only through
// its byte rate can make the reader's frame a little larger: the claim below is then judged more
// leniently, never more strictly.
juce::int64 bytesPerStoredFrame (const juce::AudioFormatReader& reader)
{
    return static_cast<juce::int64> (reader.numChannels) * reader.bitsPerSample / 8;
}

// The WAV and AIFF readers take samples of any size their header states, but copy only those of
// 8, 16, 24 and 32 bits: for any other size they leave the buffer as it was allocated, unwritten,
// and the AIFF reader also divides by the size of a frame, which is no bytes for samples of a few bits.
bool hasReadableFrames (const juce::AudioFormatReader& reader)
{
    switch (reader.bitsPerSample)
    {
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// The header alone decides how many frames are sized and read, but a file cannot hold more frame
// data than its own length. A file cut by less than its header passes here and is caught as the
// frames are read. Dividing keeps a huge claim from overflowing.
bool claimsMoreFramesThanItHolds (const juce::AudioFormatReader& reader, juce::int64 fileLength)
{
    return reader.lengthInSamples > fileLength / bytesPerStoredFrame (reader);
}

// JUCE's Ogg Vorbis reader copies the first link's channel count out of the decoder for every
// later link, reading past the decoder's channels when a later link has fewer; it plays every link
// at the first link's rate; it fills the frames that the last page claims beyond the audio with
// silence, and cuts the claim to 32 bits; with the decoder, it takes a stream that reuses the
// serial number of the one before it for part of that one; a link whose setup header libVorbis
// cannot build takes the decoder down or leaves silence. Such files are refused before anything
// is sized. A claim beyond what the file holds is damage however large it is: only a file that
// holds more than the largest loadable length is too long. Nothing when the file may be read.
const char* oggVorbisRefusal (const juce::File& file)
{
    const auto stream = file.createInputStream();
    const auto survey = stream != nullptr ? surveyOggVorbis (*stream) : std::nullopt;

    if (! survey.has_value() || ! survey->linksAgree || ! survey->linksSetUpTheirDecoders || survey->linkHidesAnotherStream)
        return unreadableMessage;

    if (survey->claimsMoreThanItHolds)
        return undecodableMessage;

    if (survey->claimedFrames > maximumFrames)
        return tooLongMessage;

    return nullptr;
}

// Read in pieces, a WAV or AIFF file that ends before its claim is found out after the frames it
// holds, before the reader fills the rest of the buffer with silence. The pieces decode exactly as
// one read would.
bool readAllFrames (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, const CutOffDetectingStream* cutOffDetector)
{
    constexpr int framesPerRead = 1 << 16;
    const auto numFrames = buffer.getNumSamples();

    // Stepping by what was read never passes the largest int, however long the sample.
    for (int start = 0, count = 0; start < numFrames; start += count)
    {
        count = juce::jmin (framesPerRead, numFrames - start);

        if (! reader.read (&buffer, start, count, start, true, true) || (cutOffDetector != nullptr && cutOffDetector->endedEarly()))
            return false;
    }

    return true;
}
} // namespace

bool QuillwarpAudioProcessor::loadSample (const juce::File& file, juce::String& errorMessage)
{
    errorMessage = {};

    if (! file.existsAsFile())
    {
        errorMessage = missingFileMessage;
        return false;
    }

    // Sizing the buffer for a very long file can run out of memory; called from the file chooser's
    // callback, an escaping exception would end the application.
    try
    {
        const auto [reader, encoding, cutOffDetector] = openReader (formatManager, file);
        const auto storedUncompressed = encoding == Encoding::uncompressed;

        // Before the reader's length, which is the file's claim cut to 32 bits.
        if (encoding == Encoding::oggVorbis)
        {
            if (const auto* refusal = oggVorbisRefusal (file))
            {
                errorMessage = refusal;
                return false;
            }
        }

        // FLAC's frames are decoded here rather than by the reader, which would fill any the decoder
        // does not deliver with silence; the reader still says what the file claims.
        std::unique_ptr<FlacFrameDecoder> flacFrames;

        if (encoding == Encoding::flac)
        {
            flacFrames = std::make_unique<FlacFrameDecoder> (file.createInputStream());

            if (! flacFrames->hasSoundMetadata())
            {
                errorMessage = unreadableMessage;
                return false;
            }
        }

        // A rate that is not a positive number would hold the preview on one frame for ever.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->numChannels > maximumFileChannels || (storedUncompressed && ! hasReadableFrames (*reader)) || ! isUsableSampleRate (reader->sampleRate))
        {
            errorMessage = unreadableMessage;
            return false;
        }

        if (reader->lengthInSamples > maximumFrames)
        {
            errorMessage = tooLongMessage;
            return false;
        }

        if (storedUncompressed && claimsMoreFramesThanItHolds (*reader, cutOffDetector->getTotalLength()))
        {
            errorMessage = undecodableMessage;
            return false;
        }

        const auto numFrames = static_cast<int> (reader->lengthInSamples);
        const auto numChannels = juce::jmin (static_cast<int> (reader->numChannels), maximumSampleChannels);

        auto sample = std::make_shared<LoadedSample>();
        sample->sampleRate = reader->sampleRate;
        sample->name = file.getFileName();
        sample->buffer.setSize (numChannels, numFrames);

        if (cutOffDetector != nullptr)
            cutOffDetector->startWatching();

        const auto framesRead = flacFrames != nullptr ? flacFrames->decodeInto (sample->buffer)
                                                      : readAllFrames (*reader, sample->buffer, cutOffDetector);

        if (! framesRead)
        {
            errorMessage = undecodableMessage;
            return false;
        }

        samplePlaying.store (false, std::memory_order_release);
        rewindRequested.store (true, std::memory_order_relaxed);
        loadedSample.store (std::move (sample));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        errorMessage = tooLongMessage;
        return false;
    }
}

bool QuillwarpAudioProcessor::hasLoadedSample() const
{
    return loadedSample.load() != nullptr;
}

juce::String QuillwarpAudioProcessor::getLoadedSampleName() const
{
    if (const auto sample = loadedSample.load())
        return sample->name;

    return {};
}

bool QuillwarpAudioProcessor::isSamplePlaying() const
{
    return samplePlaying.load (std::memory_order_acquire);
}

void QuillwarpAudioProcessor::setSamplePlaying (bool shouldPlay)
{
    if (shouldPlay && isStandalone() && hasLoadedSample())
    {
        // Only this thread ever sets the flag, so it cannot become true between the test and the store.
        if (! samplePlaying.load (std::memory_order_acquire))
        {
            // Sequentially consistent with the renderer's end of run: either it sees this request
            // and leaves the flag alone, or this thread sees it deciding and waits the few
            // instructions until its clear is done.
            rewindRequested.store (true);

            while (endingRun.load())
                std::this_thread::yield();

            samplePlaying.store (true, std::memory_order_release);
        }

        return;
    }

    samplePlaying.store (false, std::memory_order_release);
}

void QuillwarpAudioProcessor::renderSamplePlayback (juce::AudioBuffer<float>& buffer)
{
    // Our own share keeps the sample alive for the whole block even if a load replaces it meanwhile.
    const auto sample = loadedSample.load();
    buffer.clear();

    if (sample == nullptr || ! samplePlaying.load (std::memory_order_acquire))
        return;

    const auto& source = sample->buffer;
    const auto numFrames = source.getNumSamples();
    const auto lastFrame = numFrames - 1;
    const auto lastSourceChannel = source.getNumChannels() - 1;
    const auto* const* sourceChannels = source.getArrayOfReadPointers();

    const auto numOutputFrames = buffer.getNumSamples();
    const auto numOutputChannels = buffer.getNumChannels();
    auto* const* outputChannels = buffer.getArrayOfWritePointers();

    const auto step = sample->sampleRate / juce::jmax (currentSampleRate, minimumDeviceRate);
    auto position = rewindRequested.exchange (false, std::memory_order_acquire) ? 0.0
                                                                                : playPosition.load (std::memory_order_relaxed);
    auto ended = false;

    for (int i = 0; i < numOutputFrames; ++i)
    {
        if (position >= static_cast<double> (numFrames))
        {
            ended = true;
            break;
        }

        const auto i0 = juce::jlimit (0, lastFrame, static_cast<int> (position));
        const auto i1 = juce::jmin (i0 + 1, lastFrame);
        const auto frac = static_cast<float> (position - static_cast<double> (i0));

        for (int channel = 0; channel < numOutputChannels; ++channel)
        {
            const auto* input = sourceChannels[juce::jmin (channel, lastSourceChannel)];
            const auto a = input[i0];
            const auto b = input[i1];
            outputChannels[channel][i] = (b - a) * frac + a;
        }

        position += step;
    }

    playPosition.store (position, std::memory_order_relaxed);

    // A start or a load that arrived during this block has asked for a new run; ending now would
    // clear the flag that start has just set. A start that comes while this is decided waits for it.
    if (ended)
    {
        endingRun.store (true);

        if (! rewindRequested.load())
            samplePlaying.store (false, std::memory_order_release);

        endingRun.store (false, std::memory_order_release);
    }
}
