#include "processor/FlacFrameDecoder.h"

#include <FLAC/stream_decoder.h>

#include <vector>

namespace
{
constexpr unsigned int smallestSampleSize = 4, largestSampleSize = 32;

// A frame header gives its block size in 16 bits, less one.
constexpr size_t largestBlockSize = 1 << 16;

// The scale of JUCE's readers for samples held in the top bits of an int.
constexpr auto fixedToFloat = 1.0f / static_cast<float> (0x7fffffff);
} // namespace

struct FlacFrameDecoder::Decoding
{
    explicit Decoding (std::unique_ptr<juce::InputStream> source)
        : input (std::move (source)), decoder (FLAC__stream_decoder_new())
    {
        if (input == nullptr || decoder == nullptr)
            return;

        // Only the STREAMINFO is handed over, as to JUCE's reader: the decoder steps over the other
        // blocks by their lengths, so damage inside them is no damage to what is loaded.
        const auto status = FLAC__stream_decoder_init_stream (decoder,
                                                              read,
                                                              seek,
                                                              tell,
                                                              length,
                                                              isAtEnd,
                                                              takeFrame,
                                                              takeMetadata,
                                                              noteError,
                                                              this);

        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;

        metadataDecoded = FLAC__stream_decoder_process_until_end_of_metadata (decoder) != 0 && ! failed;
        endedInMetadata = FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    }

    ~Decoding()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    Decoding (const Decoding&) = delete;
    Decoding& operator= (const Decoding&) = delete;

    bool hasSoundMetadata() const
    {
        const auto allowedSampleSize = bitsPerSample >= smallestSampleSize && bitsPerSample <= largestSampleSize;
        return (metadataDecoded || endedInMetadata) && streamInfoBlocks == 1 && allowedSampleSize;
    }

    bool decodeInto (juce::AudioBuffer<float>& buffer)
    {
        if (! hasSoundMetadata())
            return false;

        // Sized here, not while libFLAC is on the stack: an allocation failure must not unwind through it.
        shiftedSamples.resize (largestBlockSize);
        destination = &buffer;
        framesDelivered = 0;

        // Each step decodes one frame, passes over bytes that hold none, or ends in an error or at
        // the end of the file, so the loop cannot spin.
        while (framesDelivered < buffer.getNumSamples() && ! failed)
        {
            if (FLAC__stream_decoder_process_single (decoder) == 0)
                break;

            const auto state = FLAC__stream_decoder_get_state (decoder);

            if (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME)
                break;
        }

        destination = nullptr;
        return framesDelivered == buffer.getNumSamples() && ! failed;
    }

    // As JUCE's reader, which takes the samples of a frame shifted to the top of an int and then
    // scales them: the same floats, bit for bit. Frames beyond the buffer are not wanted.
    bool take (const FLAC__Frame& frame, const FLAC__int32* const samples[])
    {
        const auto layoutAsGiven = frame.header.channels == numChannels && frame.header.bits_per_sample == bitsPerSample;

        if (destination == nullptr || ! layoutAsGiven || frame.header.blocksize > largestBlockSize)
            return false;

        const auto count = juce::jmin (static_cast<int> (frame.header.blocksize), destination->getNumSamples() - framesDelivered);
        const auto shift = largestSampleSize - bitsPerSample;

        for (int channel = 0; channel < destination->getNumChannels(); ++channel)
        {
            const auto* source = samples[channel];

            for (int i = 0; i < count; ++i)
                shiftedSamples[static_cast<size_t> (i)] = static_cast<int> (static_cast<juce::uint32> (source[i]) << shift);

            juce::FloatVectorOperations::convertFixedToFloat (destination->getWritePointer (channel, framesDelivered),
                                                              shiftedSamples.data(),
                                                              fixedToFloat,
                                                              count);
        }

        framesDelivered += count;
        return true;
    }

    // JUCE's reader reaches the file through the same calls.
    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& stream = *static_cast<Decoding*> (self)->input;
        *bytes = static_cast<size_t> (juce::jmax (0, stream.read (buffer, static_cast<int> (*bytes))));

        // A stream that gives nothing more ends here, even if it does not call itself exhausted.
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        const auto moved = static_cast<Decoding*> (self)->input->setPosition (static_cast<juce::int64> (offset));
        return moved ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = static_cast<FLAC__uint64> (static_cast<Decoding*> (self)->input->getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* streamLength, void* self)
    {
        *streamLength = static_cast<FLAC__uint64> (static_cast<Decoding*> (self)->input->getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool isAtEnd (const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<Decoding*> (self)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*,
                                                     const FLAC__Frame* frame,
                                                     const FLAC__int32* const samples[],
                                                     void* self)
    {
        auto& decoding = *static_cast<Decoding*> (self);

        if (decoding.take (*frame, samples))
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

        decoding.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        auto& decoding = *static_cast<Decoding*> (self);

        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        ++decoding.streamInfoBlocks;
        decoding.numChannels = metadata->data.stream_info.channels;
        decoding.bitsPerSample = metadata->data.stream_info.bits_per_sample;
    }

    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        static_cast<Decoding*> (self)->failed = true;
    }

    std::unique_ptr<juce::InputStream> input;
    FLAC__StreamDecoder* decoder = nullptr;

    int streamInfoBlocks = 0;
    unsigned int numChannels = 0, bitsPerSample = 0;
    bool metadataDecoded = false, endedInMetadata = false;

    juce::AudioBuffer<float>* destination = nullptr;
    int framesDelivered = 0;
    bool failed = false;
    std::vector<int> shiftedSamples;
};

FlacFrameDecoder::FlacFrameDecoder (std::unique_ptr<juce::InputStream> source)
    : decoding (std::make_unique<Decoding> (std::move (source)))
{
}

FlacFrameDecoder::~FlacFrameDecoder() = default;

bool FlacFrameDecoder::hasSoundMetadata() const
{
    return decoding->hasSoundMetadata();
}

bool FlacFrameDecoder::decodeInto (juce::AudioBuffer<float>& buffer)
{
    return decoding->decodeInto (buffer);
}
