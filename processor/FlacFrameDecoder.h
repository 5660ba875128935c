#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// A FLAC file decoded by libFLAC directly, so that the loader knows what the decoder delivered.
// JUCE's reader fills whatever the decoder does not deliver with silence and reports success, and
// lets the decoder go on from metadata it could not decode: such files would load as silence.
class FlacFrameDecoder
{
public:
    // Decodes the stream's metadata at once.
    explicit FlacFrameDecoder (std::unique_ptr<juce::InputStream> source);
    ~FlacFrameDecoder();

    FlacFrameDecoder (const FlacFrameDecoder&) = delete;
    FlacFrameDecoder& operator= (const FlacFrameDecoder&) = delete;

    // The metadata decoded, or the file ended inside it, as a file cut short does; it held one
    // STREAMINFO, whose sample size is one that FLAC allows (4 to 32 bits).
    bool hasSoundMetadata() const;

    // Decodes the frames from the start into the buffer's channels (the file's first ones), as
    // JUCE's reader converts them to floats, until the buffer is full. False when the decoder
    // reports an error or stops before then, or a frame's layout differs from the STREAMINFO's.
    bool decodeInto (juce::AudioBuffer<float>& buffer);

private:
    struct Decoding;
    std::unique_ptr<Decoding> decoding;
};
