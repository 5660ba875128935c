#include "processor/OggVorbisSurvey.h"

#include <vorbis/vorbisfile.h>

namespace
{
// The callbacks of JUCE's Ogg Vorbis reader, so that the decoder opened here finds the same links
// with the same lengths as the one that will decode the file.
size_t readFromStream (void* destination, size_t size, size_t count, void* source)
{
    return static_cast<size_t> (static_cast<juce::InputStream*> (source)->read (destination, static_cast<int> (size * count))) / size;
}

int seekInStream (void* source, ogg_int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (source);

    if (whence == SEEK_CUR)
        offset += stream->getPosition();
    else if (whence == SEEK_END)
        offset += stream->getTotalLength();

    stream->setPosition (offset);
    return 0;
}

int closeStream (void*)
{
    return 0;
}

long tellStream (void* source)
{
    return static_cast<long> (static_cast<juce::InputStream*> (source)->getPosition());
}

class OpenedVorbisFile
{
public:
    explicit OpenedVorbisFile (juce::InputStream& stream)
    {
        const ov_callbacks callbacks { readFromStream, seekInStream, closeStream, tellStream };
        opened = ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) == 0;
    }

    ~OpenedVorbisFile()
    {
        if (opened)
            ov_clear (&file);
    }

    OpenedVorbisFile (const OpenedVorbisFile&) = delete;
    OpenedVorbisFile& operator= (const OpenedVorbisFile&) = delete;

    // A file stream is seekable, so the decoder has found every link and its place in the file.
    bool isOpen() const { return opened && file.seekable != 0; }

    OggVorbis_File file {};

private:
    bool opened = false;
};

// Tried on the survey's own decoder, whose headers are thrown away after, so that a failed set-up
// leaves nothing half built behind for JUCE's reader.
bool decoderSetsUp (vorbis_info& info)
{
    vorbis_dsp_state decoder {};

    // A failed set-up clears what it made of the decoder itself.
    if (vorbis_synthesis_init (&decoder, &info) != 0)
        return false;

    vorbis_dsp_clear (&decoder);
    return true;
}

// The Ogg layer's state for one pass over one link's bytes.
class LinkPages
{
public:
    explicit LinkPages (long serialNumber)
    {
        ogg_sync_init (&sync);
        ogg_stream_init (&logicalStream, static_cast<int> (serialNumber));
    }

    ~LinkPages()
    {
        ogg_stream_clear (&logicalStream);
        ogg_sync_clear (&sync);
    }

    LinkPages (const LinkPages&) = delete;
    LinkPages& operator= (const LinkPages&) = delete;

    ogg_sync_state sync {};
    ogg_stream_state logicalStream {};
};

struct LinkContents
{
    juce::int64 frames = 0;
    int streamsBegun = 0;
};

// The frames that a link's audio packets decode to before the decoder trims the stream's start
// or end to its granule positions. Each packet after the first overlaps the one before it by
// half of each block and yields a quarter of each, as the decoder counts them from the packets'
// block sizes without decoding them. Header packets have no block size; a hole in the pages is
// passed over, as the decoder passes over it. Also how many streams begin under the link's serial number.
LinkContents readLink (juce::InputStream& stream, OggVorbis_File& file, int link)
{
    constexpr juce::int64 bytesPerRead = 1 << 16;

    auto* const info = ov_info (&file, link);
    const auto serialNumber = file.serialnos[link];
    LinkPages pages (serialNumber);

    LinkContents contents;
    long previousBlock = -1;

    const auto takePackets = [&]
    {
        ogg_packet packet {};

        for (int result; (result = ogg_stream_packetout (&pages.logicalStream, &packet)) != 0;)
        {
            if (result < 0)
                continue;

            const auto block = vorbis_packet_blocksize (info, &packet);

            if (block < 0)
                continue;

            if (previousBlock >= 0)
                contents.frames += (previousBlock + block) >> 2;

            previousBlock = block;
        }
    };

    // The decoder records its last link as ending where that link's last page begins, yet decodes that page too.
    const auto linkEnd = link + 1 < ov_streams (&file) ? file.offsets[link + 1] : file.end;
    stream.setPosition (file.offsets[link]);

    for (auto remaining = static_cast<juce::int64> (linkEnd - file.offsets[link]); remaining > 0;)
    {
        const auto bytesWanted = static_cast<int> (juce::jmin (remaining, bytesPerRead));
        auto* const buffer = ogg_sync_buffer (&pages.sync, bytesWanted);
        const auto bytesRead = buffer != nullptr ? stream.read (buffer, bytesWanted) : 0;

        if (bytesRead <= 0)
            break;

        ogg_sync_wrote (&pages.sync, bytesRead);
        remaining -= bytesRead;

        ogg_page page {};

        for (int result; (result = ogg_sync_pageout (&pages.sync, &page)) != 0;)
        {
            // Bytes that are no page are skipped, and so are the pages of other streams
            // interleaved with this link's.
            if (result < 0 || ogg_page_serialno (&page) != serialNumber)
                continue;

            contents.streamsBegun += ogg_page_bos (&page) != 0 ? 1 : 0;

            if (ogg_stream_pagein (&pages.logicalStream, &page) == 0)
                takePackets();
        }
    }

    return contents;
}
} // namespace

std::optional<OggVorbisSurvey> surveyOggVorbis (juce::InputStream& stream)
{
    OpenedVorbisFile opened (stream);

    if (! opened.isOpen())
        return std::nullopt;

    auto& file = opened.file;
    const auto numLinks = static_cast<int> (ov_streams (&file));
    const auto* const first = ov_info (&file, 0);

    if (numLinks <= 0 || first == nullptr)
        return std::nullopt;

    OggVorbisSurvey survey;
    survey.linksAgree = true;
    survey.linksSetUpTheirDecoders = true;

    for (int link = 0; link < numLinks; ++link)
    {
        auto* const info = ov_info (&file, link);
        survey.linksAgree = survey.linksAgree && info != nullptr && info->channels == first->channels && info->rate == first->rate;
        survey.linksSetUpTheirDecoders = survey.linksSetUpTheirDecoders && info != nullptr && decoderSetsUp (*info);
        survey.claimedFrames += juce::jmax (juce::int64 { 0 }, static_cast<juce::int64> (ov_pcm_total (&file, link)));
    }

    // Links that disagree are refused whatever they hold, so their packets need not be counted.
    for (int link = 0; survey.linksAgree && link < numLinks; ++link)
    {
        const auto contents = readLink (stream, file, link);
        survey.claimsMoreThanItHolds = static_cast<juce::int64> (ov_pcm_total (&file, link)) > contents.frames;
        survey.linkHidesAnotherStream = contents.streamsBegun > 1;

        if (survey.claimsMoreThanItHolds || survey.linkHidesAnotherStream)
            break;
    }

    return survey;
}
