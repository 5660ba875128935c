/*
 * Writes a fixed 44-byte header (RIFF, a 16-byte fmt chunk and one data chunk) followed by
 * interleaved samples, and reads files back by walking their chunks. The fmt fields are kept until
 * a data chunk appears, then that chunk is de-interleaved into an Audio. The reader therefore
 * needs fmt to come before data.
 */
#pragma once

// Reads and writes 32-bit float WAV files, so that the host harnesses and the comparing test
// exchange audio without any rounding and without pulling an audio library into each host.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace floatwav
{
struct Audio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels; // one vector per channel, all of one length

    int numChannels() const { return (int) channels.size(); }
    // The first channel's length stands for all of them; no channels gives 0 frames.
    int numFrames() const { return channels.empty() ? 0 : (int) channels.front().size(); }
};

namespace detail
{
    // Least significant byte first, whatever the host's byte order.
    inline void put32 (std::ofstream& out, std::uint32_t v)
    {
        const unsigned char b[] { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
        out.write (reinterpret_cast<const char*> (b), 4);
    }

    inline void put16 (std::ofstream& out, std::uint16_t v)
    {
        const unsigned char b[] { (unsigned char) v, (unsigned char) (v >> 8) };
        out.write (reinterpret_cast<const char*> (b), 2);
    }

    inline std::uint32_t get32 (const unsigned char* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
    inline std::uint16_t get16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
} // namespace detail

inline bool write (const std::string& path, const Audio& audio)
{
    std::ofstream out (path, std::ios::binary);
    if (! out)
        return false;

    const auto channels = (std::uint32_t) audio.numChannels();
    const auto frames = (std::uint32_t) audio.numFrames();
    const auto dataBytes = frames * channels * 4u;

    out.write ("RIFF", 4);
    // Counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the data header
    // (8) make 36, plus the samples.
    detail::put32 (out, 36u + dataBytes);
    out.write ("WAVEfmt ", 8);
    detail::put32 (out, 16);
    detail::put16 (out, 3); // IEEE float
    detail::put16 (out, (std::uint16_t) channels);
    // A fractional rate is truncated, so 44100.5 is written as 44100.
    detail::put32 (out, (std::uint32_t) audio.sampleRate);
    // Bytes per second, then block align: 48000 Hz in stereo gives 384000 and 8.
    detail::put32 (out, (std::uint32_t) audio.sampleRate * channels * 4u);
    detail::put16 (out, (std::uint16_t) (channels * 4u));
    detail::put16 (out, 32);
    out.write ("data", 4);
    detail::put32 (out, dataBytes);

    // Sample c of frame f goes to f * channels + c.
    std::vector<float> interleaved ((size_t) frames * channels);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            interleaved[(size_t) f * channels + c] = audio.channels[c][f];

    // Little-endian hosts only, like everything this harness runs on.
    out.write (reinterpret_cast<const char*> (interleaved.data()), (std::streamsize) dataBytes);
    return (bool) out;
}

inline bool read (const std::string& path, Audio& audio)
{
    std::ifstream in (path, std::ios::binary);
    // A file that cannot be opened gives no bytes and fails the size check below.
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;

    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto size = detail::get32 (bytes.data() + pos + 4);
        const auto* body = bytes.data() + pos + 8;

        // A chunk claiming more bytes than remain rejects the whole file.
        if (pos + 8 + size > bytes.size())
            return false;

        // Only the first 16 bytes are used; the bit depth sits at offset 14.
        if (std::memcmp (bytes.data() + pos, "fmt ", 4) == 0 && size >= 16)
        {
            format = detail::get16 (body);
            channels = detail::get16 (body + 2);
            rate = detail::get32 (body + 4);
            bits = detail::get16 (body + 14);
        }
        else if (std::memcmp (bytes.data() + pos, "data", 4) == 0)
        {
            // A data chunk met before any fmt chunk still has format 0 here, so it is rejected.
            if (format != 3 || bits != 32 || channels == 0)
                return false;

            // Bytes left over after the last whole frame are dropped: 20 bytes in stereo give 2
            // frames.
            const auto frames = size / (4u * channels);
            audio.sampleRate = rate;
            audio.channels.assign (channels, std::vector<float> (frames));

            for (std::uint32_t f = 0; f < frames; ++f)
                for (std::uint32_t c = 0; c < channels; ++c)
                    std::memcpy (&audio.channels[c][f], body + ((size_t) f * channels + c) * 4u, 4);

            return true;
        }

        // Chunks are padded to an even length, so a 5-byte chunk advances pos by 14.
        pos += 8 + size + (size & 1u);
    }

    // Without a data chunk, audio is left untouched.
    return false;
}
} // namespace floatwav
