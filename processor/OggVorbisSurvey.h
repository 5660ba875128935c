#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What an Ogg Vorbis file's own pages say about it, seen as the Vorbis decoder behind JUCE's reader
// sees it: the links it will decode one after another, and how many frames they claim and hold.
struct OggVorbisSurvey
{
    // Every link has the first link's channel count and rate. JUCE's reader decodes a later link
    // as if it had the first link's layout and rate.
    bool linksAgree = false;

    // Every link's decoder can be set up from that link's own headers. libVorbis keeps the codebooks
    // it half built when a setup header holds one it cannot build, and the next set-up from that
    // header, which JUCE's reader makes on its first seek or read, takes them for built: decoding
    // then divides by a zeroed book's dimension, or decodes nothing and leaves silence.
    bool linksSetUpTheirDecoders = false;

    // The frames that the links' granule positions claim, all links together: the reader's length,
    // before the reader cuts it to 32 bits.
    juce::int64 claimedFrames = 0;

    // Some link claims more frames than its packets can decode to; the reader would fill the frames
    // beyond its audio with silence. Pages lost or damaged inside a link take their frames with
    // them, so such a link claims more than it holds too. Only looked for when the links agree.
    bool claimsMoreThanItHolds = false;

    // Some link holds a second stream under its own serial number, as two copies of one file joined
    // end to end do. The decoder takes both for one link, as long as the last one's last page claims.
    // Only looked for when the links agree.
    bool linkHidesAnotherStream = false;
};

// Reads the whole file's pages once, decoding none of them; nothing when the decoder cannot open it.
std::optional<OggVorbisSurvey> surveyOggVorbis (juce::InputStream& stream);
