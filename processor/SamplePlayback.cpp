#include "processor/QuillwarpAudioProcessor.h"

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

enum class FrameStorage
{
    uncompressed, // WAV, AIFF: each frame takes the same bytes, which the reader asks for exactly
    flac,
    other
};

FrameStorage frameStorageOf (const juce::AudioFormat& format)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr || dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return FrameStorage::uncompressed;

    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
        return FrameStorage::flac;

    return FrameStorage::other;
}

// JUCE's WAV, AIFF and FLAC readers report success for a file that ends before the frames its
// header declares, with silence in place of the missing ones. Reading through this stream shows
// such a cut-off file as the failed read that it is.
class CutOffDetectingStream final : public juce::InputStream
{
public:
    CutOffDetectingStream (std::unique_ptr<juce::InputStream> sourceToUse, FrameStorage storageToUse)
        : source (std::move (sourceToUse)), storage (storageToUse)
    {
    }

    // WAV and AIFF header parsing may probe past the end on purpose; only the frames' reads count.
    void startWatching() { watching = true; }
    bool endedEarly() const { return cutOff; }
    bool holdsUncompressedFrames() const { return storage == FrameStorage::uncompressed; }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);

        // The WAV and AIFF readers ask for exactly the frames they decode, so any short read is a
        // cut. libFLAC asks for as much as its buffer holds: a short read ends a whole file too.
        if (storage == FrameStorage::uncompressed)
            cutOff = cutOff || (watching && bytesRead < maxBytesToRead);

        return bytesRead;
    }

    // libFLAC asks this before each read and, hearing yes, gives up without reading. It reads only
    // when it needs more bytes for the metadata or a frame, and JUCE stops it once it has all the
    // frames the header declares, so a whole file never hears yes; a cut one does, either while
    // its metadata is read (the decoder then never produces a frame) or while the frames are.
    bool isExhausted() override
    {
        const auto exhausted = source->isExhausted();

        if (storage == FrameStorage::flac && exhausted)
            cutOff = true;

        return exhausted;
    }

    // For a FLAC file whose header does not store its length, JUCE decodes it to its end to count
    // the frames, then rewinds the decoder to read them: running dry on that pass is no cut.
    bool setPosition (juce::int64 newPosition) override
    {
        if (storage == FrameStorage::flac && ! watching && newPosition == 0)
            cutOff = false;

        return source->setPosition (newPosition);
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }

private:
    std::unique_ptr<juce::InputStream> source;
    const FrameStorage storage;
    bool watching = false, cutOff = false;
};

struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    CutOffDetectingStream* cutOffDetector = nullptr; // owned by the reader; only for WAV, AIFF and FLAC
    bool oggVorbis = false;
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

        CutOffDetectingStream* detector = nullptr;
        if (const auto storage = frameStorageOf (*format); storage != FrameStorage::other)
        {
            auto wrapped = std::make_unique<CutOffDetectingStream> (std::move (stream), storage);
            detector = wrapped.get();
            stream = std::move (wrapped);
        }

        const auto oggVorbis = dynamic_cast<juce::OggVorbisAudioFormat*> (format) != nullptr;

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return { std::unique_ptr<juce::AudioFormatReader> (reader), detector, oggVorbis };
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

// A FLAC file's frames may be compressed without bound, so its claim cannot be judged against its
// length; read in pieces, a file that ends long before its claim is found out after the frames it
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
        const auto [reader, cutOffDetector, oggVorbis] = openReader (formatManager, file);
        const auto storedUncompressed = cutOffDetector != nullptr && cutOffDetector->holdsUncompressedFrames();

        // Before the reader's length, which is the file's claim cut to 32 bits.
        if (oggVorbis)
        {
            if (const auto* refusal = oggVorbisRefusal (file))
            {
                errorMessage = refusal;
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

        if (! readAllFrames (*reader, sample->buffer, cutOffDetector))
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
