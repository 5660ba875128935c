#include "processor/QuillwarpAudioProcessor.h"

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

bool isUsableSampleRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0;
}

// JUCE's WAV and AIFF readers ask their stream for exactly the bytes of the frames they decode
// and, when the file ends before its data chunk does, pad with silence and still report success.
// Reading through this stream shows such a cut-off file as the failed read that it is.
class CutOffDetectingStream final : public juce::InputStream
{
public:
    explicit CutOffDetectingStream (std::unique_ptr<juce::InputStream> sourceToUse) : source (std::move (sourceToUse)) {}

    // Header parsing may probe past the end on purpose; only the frames' reads count.
    void startWatching() { watching = true; }
    bool endedEarly() const { return shortRead; }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);
        shortRead = shortRead || (watching && bytesRead < maxBytesToRead);
        return bytesRead;
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false, shortRead = false;
};

bool readsUncompressedFrames (const juce::AudioFormat& format)
{
    return dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr || dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr;
}

struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    CutOffDetectingStream* cutOffDetector = nullptr; // owned by the reader; only for uncompressed formats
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
        if (readsUncompressedFrames (*format))
        {
            auto wrapped = std::make_unique<CutOffDetectingStream> (std::move (stream));
            detector = wrapped.get();
            stream = std::move (wrapped);
        }

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return { std::unique_ptr<juce::AudioFormatReader> (reader), detector };
    }

    return {};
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
        const auto [reader, cutOffDetector] = openReader (formatManager, file);

        // A rate that is not a positive number would hold the preview on one frame for ever.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || ! isUsableSampleRate (reader->sampleRate))
        {
            errorMessage = unreadableMessage;
            return false;
        }

        if (reader->lengthInSamples > maximumFrames)
        {
            errorMessage = tooLongMessage;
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

        if (! reader->read (&sample->buffer, 0, numFrames, 0, true, true) || (cutOffDetector != nullptr && cutOffDetector->endedEarly()))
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
