#include "processor/engine/EffectEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr std::uint32_t randomSeed = 0x5155494C;
constexpr double minimumSampleRate = 8000.0;
// Far above any real device (four times 768 kHz), yet the lines, about 7.3 s per channel, stay
// within an int's index range and within memory.
constexpr double maximumSampleRate = 3072000.0;
constexpr double smoothingSeconds = 0.025;
constexpr double resonatorSeconds = 1.1;
constexpr double echoSeconds = 2.1;
constexpr double captureSeconds = 4.1;
constexpr int lineMargin = 4;
// No audio comes near it, yet nothing the chain derives from a sample this large (gain, drive,
// crush levels, filter states) can overflow a float.
constexpr float largestInputSample = 1.0e20f;
// Only the size of the pieces a block is processed in, so it never changes the output; it keeps a
// host's absurd block size from sizing the per-piece buffers beyond memory.
constexpr int largestPieceLength = 65536;

constexpr double minimumTempo = 30.0;
constexpr double maximumTempo = 300.0;
constexpr int minimumDecisionInterval = 32;
constexpr int minimumFractureLength = 24;
constexpr double maximumFractureSeconds = 1.5;

// Length in beats of each "division" choice, from "1/4" to "1/128".
constexpr std::array<double, 6> divisionBeats { 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };

constexpr auto twoPi = juce::MathConstants<float>::twoPi;
constexpr auto pi = juce::MathConstants<float>::pi;

// Written so that a tempo that is not a number falls to the slowest tempo rather than into the phases.
double clampTempo (double bpm)
{
    return bpm >= minimumTempo ? std::min (bpm, maximumTempo) : minimumTempo;
}

int clampDivision (int division)
{
    return juce::jlimit (0, static_cast<int> (divisionBeats.size()) - 1, division);
}

float levelToGain (float decibels)
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

// Advances an index into a circular line of the given size.
int nextIndex (int index, int size)
{
    return index + 1 < size ? index + 1 : 0;
}
} // namespace

EffectEngine::EffectEngine()
    : rng (randomSeed)
{
}

void EffectEngine::prepare (double newSampleRate, int maximumBlockSize, int numOutputChannels)
{
    sampleRate = supportedSampleRate (newSampleRate);
    numChannels = juce::jlimit (1, 2, numOutputChannels);

    const auto resonatorSize = static_cast<size_t> (lineMargin + static_cast<int> (resonatorSeconds * sampleRate));
    const auto echoSize = static_cast<size_t> (lineMargin + static_cast<int> (echoSeconds * sampleRate));
    const auto captureSize = static_cast<size_t> (lineMargin + static_cast<int> (captureSeconds * sampleRate));

    for (size_t channel = 0; channel < 2; ++channel)
    {
        resonatorLines[channel].assign (resonatorSize, 0.0f);
        delayLines[channel].assign (echoSize, 0.0f);
        captureLines[channel].assign (captureSize, 0.0f);
    }

    for (auto* smoothed : { &inputGain, &outputGain, &effectMix, &delayMix, &resonanceMix, &ringMix })
        smoothed->reset (sampleRate, smoothingSeconds);

    // Hosts may announce a block size of 0; longer blocks than announced are processed in pieces.
    const auto pieceLength = juce::jlimit (1, largestPieceLength, maximumBlockSize);
    dryBuffer.setSize (numChannels, pieceLength);

    auto& m = modulation;
    for (auto* values : { &m.inputGainRamp, &m.outputGainRamp, &m.effectMixRamp, &m.delayMixRamp, &m.resonanceMixRamp, &m.ringMixRamp, &m.instability, &m.ringSine, &m.bandFromState, &m.bandFromInput, &m.lowFromInput, &m.morph, &m.echoPhase, &m.replayDepth })
        values->assign (static_cast<size_t> (pieceLength), 0.0f);

    for (auto& sources : m.replaySource)
        sources.assign (static_cast<size_t> (pieceLength), -1);

    reset();
}

double EffectEngine::supportedSampleRate (double requestedRate)
{
    // Written so that a rate that is not a number also ends at the floor.
    if (! (requestedRate > minimumSampleRate) || std::isinf (requestedRate))
        return minimumSampleRate;

    return std::min (requestedRate, maximumSampleRate);
}

void EffectEngine::reset()
{
    for (auto* lines : { &resonatorLines, &delayLines, &captureLines })
        for (auto& line : *lines)
            std::fill (line.begin(), line.end(), 0.0f);

    resonatorWrite = {};
    delayWrite = {};
    captureWrite = {};
    holdCounter = {};
    heldSample = {};
    toneState = {};
    svfIc1 = {};
    svfIc2 = {};

    ringPhase = 0.0;
    delayLfoPhase = 0.0;
    spectralPhase = 0.0;

    chaosCounter = 0;
    chaosValue = 0.0f;
    chaosTarget = 0.0f;

    fractureTriggerCounter = 0;
    fractureRemaining = 0;
    fractureLength = 0;
    fracturePosition = 0;
    fractureEnvelope = 0.0f;

    rng.seed (randomSeed);
}

void EffectEngine::process (juce::AudioBuffer<float>& buffer, const EngineParameters& params, double bpm)
{
    const auto numActive = std::min (buffer.getNumChannels(), numChannels);
    const auto numSamples = buffer.getNumSamples();

    inputGain.setTargetValue (levelToGain (params.input));
    outputGain.setTargetValue (levelToGain (params.output));
    effectMix.setTargetValue (params.mix);
    delayMix.setTargetValue (params.delay);
    resonanceMix.setTargetValue (params.resonance);
    ringMix.setTargetValue (params.ring);

    const auto block = computeBlockValues (params, bpm, sampleRate);

    // Every per-block value above is the same for each piece, so a block longer than the dry
    // buffer gives the same output in pieces as it would in one go.
    const auto pieceLength = std::max (1, dryBuffer.getNumSamples());

    for (int start = 0; start < numSamples; start += pieceLength)
        processPiece (buffer, start, std::min (pieceLength, numSamples - start), numActive, params, block, bpm);
}

EffectEngine::BlockValues EffectEngine::computeBlockValues (const EngineParameters& params, double bpm, double rate)
{
    BlockValues values;
    values.driveCurve = params.drive * 12.0f + 1.0f;
    values.crushLevels = std::pow (2.0f, (16.0f - params.crush * 13.8f) - 1.0f);
    values.holdLength = juce::jlimit (1, 32, params.reduce);
    values.echoFeedback = juce::jlimit (0.0f, 0.985f, params.feedback);
    values.resonatorFeedback = juce::jlimit (0.0f, 0.985f, params.resDecay);

    const auto toneFrequency = juce::jlimit (80.0f, 20000.0f, params.tone);
    values.toneCoefficient = 1.0f - std::exp (toneFrequency * (-twoPi) / static_cast<float> (rate));
    values.spectralDamping = 1.0f / ((params.spectralWave * 4.8f + 0.7f) + params.chaos * 1.6f);

    values.tempo = clampTempo (bpm);
    values.tempoFactor = juce::jlimit (0.25, 2.5, values.tempo / 120.0);

    const auto chaos = params.chaos;
    values.delayLfoIncrement = (static_cast<double> (chaos) * 0.45 + 0.08) * values.tempoFactor / rate;
    values.spectralIncrement = values.tempoFactor * static_cast<double> (juce::jlimit (0.02f, 16.0f, params.spectralRate)) / rate;
    values.spectralCentre = std::sqrt (juce::jlimit (250.0f, 20000.0f, params.tone) * 120.0f);
    values.spectralDepth = (params.spectralWave * 2.8f + 0.55f) + chaos * 0.7f;
    values.highestSpectralCentre = 0.42f * static_cast<float> (rate);
    values.fractureChance = juce::jlimit (0.0f, 0.98f, (chaos * 0.38f + 0.56f) * params.glitch);
    return values;
}

void EffectEngine::processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm)
{
    // A NaN or infinity from a faulty host or a damaged file would stay in the lines for good,
    // so it enters both the effect and the dry path as silence; a finite sample too large for the
    // chain's arithmetic enters clipped to a size it carries safely.
    for (int channel = 0; channel < numActive; ++channel)
    {
        auto* dry = dryBuffer.getWritePointer (channel);

        if (buffer.hasBeenCleared())
        {
            std::fill (dry, dry + numSamples, 0.0f);
            continue;
        }

        const auto* source = buffer.getReadPointer (channel, startSample);

        for (int i = 0; i < numSamples; ++i)
            dry[i] = std::isfinite (source[i]) ? juce::jlimit (-largestInputSample, largestInputSample, source[i]) : 0.0f;
    }

    // The modulation, the fracture decisions and every random draw come first, for the whole
    // piece and in sample order. Then each channel runs its stages one after the other over the
    // piece; every stage keeps its own state and reads only what the stages before it handed on
    // for the same sample, so the output is the same as running all stages sample by sample,
    // while the library calls of neighbouring samples can overlap.
    const auto captureStart = captureWrite;
    advanceModulation (numSamples, numActive, params, block, bpm);

    for (int channel = 0; channel < numActive; ++channel)
    {
        const auto index = static_cast<size_t> (channel);
        processChannel (index, buffer.getWritePointer (channel, startSample), dryBuffer.getReadPointer (channel), static_cast<size_t> (numSamples), captureStart[index], params, block);
    }
}

void EffectEngine::advanceModulation (int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm)
{
    const auto active = static_cast<size_t> (numActive);

    for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
    {
        advanceSmoothedValues (i);
        advanceInstability (i, params);
        advanceOscillators (i, params, block);
        computeSpectralCoefficients (i, params, block);
        decideFracture (params, block, bpm);
        advanceFractureReplay (i, active, params);
    }
}

inline void EffectEngine::advanceSmoothedValues (size_t i)
{
    modulation.inputGainRamp[i] = inputGain.getNextValue();
    modulation.outputGainRamp[i] = outputGain.getNextValue();
    modulation.effectMixRamp[i] = effectMix.getNextValue();
    modulation.delayMixRamp[i] = delayMix.getNextValue();
    modulation.resonanceMixRamp[i] = resonanceMix.getNextValue();
    modulation.ringMixRamp[i] = ringMix.getNextValue();
}

// A slow random walk towards targets drawn afresh at random intervals, scaled by the chaos.
inline void EffectEngine::advanceInstability (size_t i, const EngineParameters& params)
{
    if (--chaosCounter < 1)
        startChaosSegment();

    chaosValue = (chaosTarget - chaosValue) * 0.0007f + chaosValue;
    modulation.instability[i] = chaosValue * params.chaos;
}

// The ring modulator's sine, whose frequency the instability bends, and the phases of the echo's
// LFO and of the spectral sweep.
inline void EffectEngine::advanceOscillators (size_t i, const EngineParameters& params, const BlockValues& block)
{
    const auto ringFrequency = juce::jlimit (8.0f, 9000.0f, std::exp2 (modulation.instability[i] * 1.8f) * params.ringFreq);
    ringPhase += static_cast<double> (ringFrequency) / sampleRate;
    ringPhase -= std::floor (ringPhase);
    modulation.ringSine[i] = std::sin (static_cast<float> (ringPhase) * twoPi);

    delayLfoPhase += block.delayLfoIncrement;
    delayLfoPhase -= std::floor (delayLfoPhase);
    modulation.echoPhase[i] = static_cast<float> (delayLfoPhase);

    spectralPhase += block.spectralIncrement;
    spectralPhase -= std::floor (spectralPhase);
}

// The sweep moves the filter's centre in octaves around its resting point; the coefficients are
// those of a trapezoidal state-variable filter tuned to it.
inline void EffectEngine::computeSpectralCoefficients (size_t i, const EngineParameters& params, const BlockValues& block)
{
    const auto rate = static_cast<float> (sampleRate);
    const auto spectralSine = std::sin (static_cast<float> (spectralPhase) * twoPi);

    auto centre = std::exp2 (block.spectralDepth * spectralSine) * block.spectralCentre;
    centre = centre < 45.0f ? 45.0f : std::min (centre, block.highestSpectralCentre);
    const auto cutoffGain = std::tan (centre * pi / rate);
    const auto bandFromState = 1.0f / ((cutoffGain + block.spectralDamping) * cutoffGain + 1.0f);
    const auto bandFromInput = cutoffGain * bandFromState;
    modulation.bandFromState[i] = bandFromState;
    modulation.bandFromInput[i] = bandFromInput;
    modulation.lowFromInput[i] = cutoffGain * bandFromInput;
    modulation.morph[i] = std::sin (static_cast<float> (spectralPhase) * twoPi * 0.37f + params.chaos * 1.7f) * 0.5f + 0.5f;
}

inline void EffectEngine::decideFracture (const EngineParameters& params, const BlockValues& block, double bpm)
{
    if (--fractureTriggerCounter < 1)
    {
        fractureTriggerCounter = decisionInterval (sampleRate, block.tempo, params.division);

        if (fractureRemaining < 1)
        {
            // The draw is taken even when no fracture can start, so the random sequence
            // depends only on when decisions fall due.
            const auto draw = randomUnit();

            if (block.fractureChance > draw)
                startFracture (params, bpm);
        }
    }
}

// The envelope fades a replay in quickly and out more slowly; each sample of a replay names the
// capture line index it plays.
inline void EffectEngine::advanceFractureReplay (size_t i, size_t numActive, const EngineParameters& params)
{
    const auto replaying = fractureRemaining > 0;
    fractureEnvelope = replaying ? (1.0f - fractureEnvelope) * 0.025f + fractureEnvelope
                                 : (0.0f - fractureEnvelope) * 0.012f + fractureEnvelope;

    const auto replayOffset = replaying && fractureLength > 0 ? replayIndex() : -1;
    modulation.replayDepth[i] = params.glitch * fractureEnvelope;

    // The capture write index advances here as the capture stage will advance it, so that
    // a fracture starting later in the piece takes its segment from the right place.
    for (size_t channel = 0; channel < numActive; ++channel)
    {
        const auto size = static_cast<int> (captureLines[channel].size());
        modulation.replaySource[channel][i] = replayOffset >= 0 ? wrapIndex (fractureReadStart[channel] + replayOffset, size) : -1;
        captureWrite[channel] = nextIndex (captureWrite[channel], size);
    }

    if (replaying)
    {
        ++fracturePosition;
        --fractureRemaining;
    }
}

void EffectEngine::processChannel (size_t channel, float* signal, const float* dry, size_t numSamples, int captureStart, const EngineParameters& params, const BlockValues& block)
{
    applyInputGainAndDrive (signal, dry, numSamples, params, block);
    applyBitCrush (channel, signal, numSamples, params, block);
    applyRingModulation (signal, numSamples);
    applyResonator (channel, signal, numSamples, params, block);
    applySpectralFilter (channel, signal, numSamples, params, block);
    applyFracture (channel, signal, numSamples, captureStart);
    applyEcho (channel, signal, numSamples, params, block);
    applyToneAndMix (channel, signal, dry, numSamples, block);
}

void EffectEngine::applyInputGainAndDrive (float* signal, const float* dry, size_t numSamples, const EngineParameters& params, const BlockValues& block) const
{
    const auto drive = params.drive;
    const auto driveCurve = block.driveCurve;
    const auto driveNormalisation = saturate (driveCurve);

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto gained = modulation.inputGainRamp[i] * dry[i];
        signal[i] = (saturate (gained * driveCurve) / driveNormalisation - gained) * drive + gained;
    }
}

// Each held sample is rounded to the crush's levels and kept for the hold length.
void EffectEngine::applyBitCrush (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block)
{
    const auto crush = params.crush;
    const auto crushLevels = block.crushLevels;

    for (size_t i = 0; i < numSamples; ++i)
    {
        if (holdCounter[channel] < 1)
        {
            heldSample[channel] = std::round (signal[i] * crushLevels) / crushLevels;
            holdCounter[channel] = block.holdLength;
        }

        --holdCounter[channel];
        signal[i] = (heldSample[channel] - signal[i]) * crush + signal[i];
    }
}

void EffectEngine::applyRingModulation (float* signal, size_t numSamples) const
{
    for (size_t i = 0; i < numSamples; ++i)
        signal[i] = (signal[i] * modulation.ringSine[i] - signal[i]) * modulation.ringMixRamp[i] + signal[i];
}

// The channels are tuned slightly apart.
void EffectEngine::applyResonator (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block)
{
    auto& line = resonatorLines[channel];
    auto write = resonatorWrite[channel];
    const auto size = static_cast<int> (line.size());
    const auto rate = static_cast<float> (sampleRate);
    const auto detune = channel == 0 ? -0.0035f : 0.0035f;
    const auto resFreq = params.resFreq;
    const auto feedback = block.resonatorFeedback;

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto frequency = juce::jlimit (25.0f, 8000.0f, std::exp2 (modulation.instability[i] * 0.8f + detune) * resFreq);
        const auto resonated = readInterpolated (line, static_cast<float> (write) - rate / frequency);
        line[static_cast<size_t> (write)] = saturate (feedback * resonated + signal[i]);
        write = nextIndex (write, size);
        signal[i] = (resonated - signal[i]) * modulation.resonanceMixRamp[i] + signal[i];
    }

    resonatorWrite[channel] = write;
}

// A state-variable filter whose output morphs from low-pass over band-pass and notch to high-pass.
void EffectEngine::applySpectralFilter (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block)
{
    const auto spectralWave = params.spectralWave;
    const auto damping = block.spectralDamping;
    auto ic1 = svfIc1[channel];
    auto ic2 = svfIc2[channel];

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto difference = signal[i] - ic2;
        const auto band = difference * modulation.bandFromInput[i] + ic1 * modulation.bandFromState[i];
        const auto low = (ic1 * modulation.bandFromInput[i] + ic2) + difference * modulation.lowFromInput[i];
        ic1 = (band + band) - ic1;
        ic2 = (low + low) - ic2;

        const auto morph = modulation.morph[i];
        float morphed;

        if (morph < 0.5f)
        {
            morphed = (band - low) * (morph + morph) + low;
        }
        else
        {
            const auto high = (signal[i] - band * damping) - low;
            const auto notch = high + low;
            morphed = ((morph - 0.5f) + (morph - 0.5f)) * (high - notch) + notch;
        }

        signal[i] = (saturate (morphed) - signal[i]) * spectralWave + signal[i];
    }

    svfIc1[channel] = ic1;
    svfIc2[channel] = ic2;
}

// The capture keeps recording underneath a replay.
void EffectEngine::applyFracture (size_t channel, float* signal, size_t numSamples, int captureStart)
{
    auto& line = captureLines[channel];
    auto write = captureStart;
    const auto size = static_cast<int> (line.size());
    const auto& sources = modulation.replaySource[channel];

    for (size_t i = 0; i < numSamples; ++i)
    {
        line[static_cast<size_t> (write)] = signal[i];

        if (const auto source = sources[i]; source >= 0)
            signal[i] = (line[static_cast<size_t> (source)] - signal[i]) * modulation.replayDepth[i] + signal[i];

        write = nextIndex (write, size);
    }
}

// The two channels' LFOs run apart and swing in opposite directions.
void EffectEngine::applyEcho (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block)
{
    auto& line = delayLines[channel];
    auto write = delayWrite[channel];
    const auto size = static_cast<int> (line.size());
    const auto rate = static_cast<float> (sampleRate);
    const auto sign = channel == 0 ? -1.0f : 1.0f;
    const auto swing = params.chaos * 14.0f + 1.5f;
    const auto delayTime = params.delayTime;
    const auto feedback = block.echoFeedback;

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto stretch = modulation.instability[i] * 0.18f + 1.0f;
        const auto milliseconds = juce::jlimit (2.0f, 1800.0f, std::sin (modulation.echoPhase[i] * twoPi + sign * 0.7f) * swing * sign + stretch * delayTime);
        const auto echo = readInterpolated (line, static_cast<float> (write) - rate * milliseconds * 0.001f);
        line[static_cast<size_t> (write)] = saturate (echo * feedback + signal[i]);
        write = nextIndex (write, size);
        signal[i] = (echo - signal[i]) * modulation.delayMixRamp[i] + signal[i];
    }

    delayWrite[channel] = write;
}

// The output gain acts on both the effect and the dry path.
void EffectEngine::applyToneAndMix (size_t channel, float* signal, const float* dry, size_t numSamples, const BlockValues& block)
{
    const auto toneCoefficient = block.toneCoefficient;
    auto tone = toneState[channel];

    for (size_t i = 0; i < numSamples; ++i)
    {
        tone = (signal[i] - tone) * toneCoefficient + tone;
        const auto gain = modulation.outputGainRamp[i];
        const auto scaledDry = gain * dry[i];
        signal[i] = (saturate (tone * gain) - scaledDry) * modulation.effectMixRamp[i] + scaledDry;
    }

    toneState[channel] = tone;
}

int EffectEngine::decisionInterval (double rate, double clampedTempo, int division)
{
    const auto samples = std::trunc (rate * 60.0 / clampedTempo * divisionBeats[static_cast<size_t> (clampDivision (division))]);
    return std::max (minimumDecisionInterval, static_cast<int> (samples));
}

float EffectEngine::randomUnit()
{
    const auto u = static_cast<float> (rng() >> 8) * 0x1.0p-24f;
    return unitDistribution.a() + (unitDistribution.b() - unitDistribution.a()) * u;
}

float EffectEngine::randomBipolar()
{
    const auto u = randomUnit();
    return u + u - 1.0f;
}

void EffectEngine::startChaosSegment()
{
    chaosTarget = randomBipolar();
    const auto u = static_cast<double> (randomUnit());
    chaosCounter = static_cast<int> ((u * 0.22 + 0.035) * sampleRate);
}

void EffectEngine::startFracture (const EngineParameters& params, double bpm)
{
    const auto tempo = clampTempo (bpm);
    const auto divisionLength = sampleRate * 60.0 / tempo * divisionBeats[static_cast<size_t> (clampDivision (params.division))];

    const auto lengthDraw = static_cast<double> (randomUnit());
    auto length = std::trunc ((lengthDraw * 0.55 + 0.72) * divisionLength);
    length = length < minimumFractureLength ? minimumFractureLength
                                            : std::min (length, std::trunc (maximumFractureSeconds * sampleRate));
    fractureLength = static_cast<int> (length);

    const auto repeatDraw = randomUnit();
    fracturePosition = 0;
    fractureRemaining = repeatDraw > 0.65f ? fractureLength * 2 : fractureLength;

    const auto directionDraw = randomUnit();
    fractureReversed = params.reverse > directionDraw;

    for (size_t channel = 0; channel < static_cast<size_t> (numChannels); ++channel)
        fractureReadStart[channel] = wrapIndex (captureWrite[channel] - fractureLength,
                                                static_cast<int> (captureLines[channel].size()));
}

float EffectEngine::readInterpolated (const std::vector<float>& line, float position)
{
    const auto size = static_cast<int> (line.size());
    const auto length = static_cast<float> (size);

    while (position < 0.0f)
        position += length;

    while (position >= length)
        position -= length;

    const auto index = static_cast<int> (position);
    const auto fraction = position - static_cast<float> (index);
    const auto current = line[static_cast<size_t> (index)];
    const auto next = line[static_cast<size_t> (nextIndex (index, size))];
    return current + (next - current) * fraction;
}

int EffectEngine::wrapIndex (int index, int size)
{
    while (index < 0)
        index += size;

    // The chain's indices are always below the size, so the remainder is rarely needed.
    return index < size ? index : index % size;
}

int EffectEngine::replayIndex() const
{
    // The position runs below twice the length, so the remainder is rarely needed.
    const auto offset = fracturePosition < fractureLength ? fracturePosition : fracturePosition % fractureLength;
    return fractureReversed ? fractureLength - 1 - offset : offset;
}

float EffectEngine::saturate (float x)
{
    return std::tanh (x);
}
