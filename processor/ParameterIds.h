#pragma once

// The parameters' IDs, each spelled once, in the order the layout adds them (a host's index order).
// Everything that reaches a parameter by its ID names it through these, so a typo cannot compile.
namespace ParameterIds
{
#define QUILLWARP_PARAMETER_ID(name) inline constexpr const char* name = #name;

QUILLWARP_PARAMETER_ID (input)
QUILLWARP_PARAMETER_ID (drive)
QUILLWARP_PARAMETER_ID (crush)
QUILLWARP_PARAMETER_ID (reduce)
QUILLWARP_PARAMETER_ID (ring)
QUILLWARP_PARAMETER_ID (ringFreq)
QUILLWARP_PARAMETER_ID (resonance)
QUILLWARP_PARAMETER_ID (resFreq)
QUILLWARP_PARAMETER_ID (resDecay)
QUILLWARP_PARAMETER_ID (glitch)
QUILLWARP_PARAMETER_ID (division)
QUILLWARP_PARAMETER_ID (reverse)
QUILLWARP_PARAMETER_ID (delay)
QUILLWARP_PARAMETER_ID (delayTime)
QUILLWARP_PARAMETER_ID (feedback)
QUILLWARP_PARAMETER_ID (tone)
QUILLWARP_PARAMETER_ID (spectralWave)
QUILLWARP_PARAMETER_ID (spectralRate)
QUILLWARP_PARAMETER_ID (tempoSource)
QUILLWARP_PARAMETER_ID (chaos)
QUILLWARP_PARAMETER_ID (mix)
QUILLWARP_PARAMETER_ID (output)

#undef QUILLWARP_PARAMETER_ID
} // namespace ParameterIds
