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
    for (auto* values : { &m.gIn, &m.gOut, &m.mFx, &m.mDelay, &m.mRes, &m.mRing, &m.instability, &m.ringSine, &m.a1, &m.a2, &m.a3, &m.morph, &m.echoPhase, &m.replayDepth })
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
    return values;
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
    const auto m = fracturePosition < fractureLength ? fracturePosition : fracturePosition % fractureLength;
    return fractureReversed ? fractureLength - 1 - m : m;
}

float EffectEngine::saturate (float x)
{
    return std::tanh (x);
}

void EffectEngine::processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm)
{
    // A NaN or infinity from a faulty host or a damaged file would stay in the lines for good,
    // so it enters both the effect and the dry path as silence; a finite sample too large for the
    // chain's arithmetic enters at the largest size it can carry.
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
        const auto c = static_cast<size_t> (channel);
        processChannel (c, buffer.getWritePointer (channel, startSample), dryBuffer.getReadPointer (channel), numSamples, captureStart[c], params, block);
    }
}

void EffectEngine::advanceModulation (int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm)
{
    const auto s = static_cast<float> (sampleRate);
    const auto chaos = params.chaos;
    const auto spectralWave = params.spectralWave;
    const auto ringFreq = params.ringFreq;
    const auto tempoFactor = block.tempoFactor;

    const auto delayLfoIncrement = (static_cast<double> (chaos) * 0.45 + 0.08) * tempoFactor / sampleRate;
    const auto spectralIncrement = tempoFactor * static_cast<double> (juce::jlimit (0.02f, 16.0f, params.spectralRate)) / sampleRate;
    const auto spectralCentre = std::sqrt (juce::jlimit (250.0f, 20000.0f, params.tone) * 120.0f);
    const auto spectralDepth = (spectralWave * 2.8f + 0.55f) + chaos * 0.7f;
    const auto k = block.spectralDamping;
    const auto maximumCentre = 0.42f * s;
    const auto fractureChance = juce::jlimit (0.0f, 0.98f, (chaos * 0.38f + 0.56f) * params.glitch);
    const auto active = static_cast<size_t> (numActive);
    auto& m = modulation;

    for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
    {
        m.gIn[i] = inputGain.getNextValue();
        m.gOut[i] = outputGain.getNextValue();
        m.mFx[i] = effectMix.getNextValue();
        m.mDelay[i] = delayMix.getNextValue();
        m.mRes[i] = resonanceMix.getNextValue();
        m.mRing[i] = ringMix.getNextValue();

        if (--chaosCounter < 1)
            startChaosSegment();

        chaosValue = (chaosTarget - chaosValue) * 0.0007f + chaosValue;
        const auto instability = chaosValue * chaos;
        m.instability[i] = instability;

        const auto ringFrequency = juce::jlimit (8.0f, 9000.0f, std::exp2 (instability * 1.8f) * ringFreq);
        ringPhase += static_cast<double> (ringFrequency) / sampleRate;
        ringPhase -= std::floor (ringPhase);
        m.ringSine[i] = std::sin (static_cast<float> (ringPhase) * twoPi);

        delayLfoPhase += delayLfoIncrement;
        delayLfoPhase -= std::floor (delayLfoPhase);
        m.echoPhase[i] = static_cast<float> (delayLfoPhase);

        spectralPhase += spectralIncrement;
        spectralPhase -= std::floor (spectralPhase);
        const auto spectralSine = std::sin (static_cast<float> (spectralPhase) * twoPi);

        auto centre = std::exp2 (spectralDepth * spectralSine) * spectralCentre;
        centre = centre < 45.0f ? 45.0f : std::min (centre, maximumCentre);
        const auto g = std::tan (centre * pi / s);
        const auto a1 = 1.0f / ((g + k) * g + 1.0f);
        const auto a2 = g * a1;
        m.a1[i] = a1;
        m.a2[i] = a2;
        m.a3[i] = g * a2;
        m.morph[i] = std::sin (static_cast<float> (spectralPhase) * twoPi * 0.37f + chaos * 1.7f) * 0.5f + 0.5f;

        if (--fractureTriggerCounter < 1)
        {
            fractureTriggerCounter = decisionInterval (sampleRate, block.tempo, params.division);

            if (fractureRemaining < 1)
            {
                // The draw is taken even when no fracture can start, so the random sequence
                // depends only on when decisions fall due.
                const auto u = randomUnit();

                if (fractureChance > u)
                    startFracture (params, bpm);
            }
        }

        const auto replaying = fractureRemaining > 0;
        fractureEnvelope = replaying ? (1.0f - fractureEnvelope) * 0.025f + fractureEnvelope
                                     : (0.0f - fractureEnvelope) * 0.012f + fractureEnvelope;

        const auto replayOffset = replaying && fractureLength > 0 ? replayIndex() : -1;
        m.replayDepth[i] = params.glitch * fractureEnvelope;

        // The capture write index advances here as the capture stage will advance it, so that
        // a fracture starting later in the piece takes its segment from the right place.
        for (size_t c = 0; c < active; ++c)
        {
            const auto size = static_cast<int> (captureLines[c].size());
            m.replaySource[c][i] = replayOffset >= 0 ? wrapIndex (fractureReadStart[c] + replayOffset, size) : -1;
            captureWrite[c] = nextIndex (captureWrite[c], size);
        }

        if (replaying)
        {
            ++fracturePosition;
            --fractureRemaining;
        }
    }
}

void EffectEngine::processChannel (size_t c, float* z, const float* dry, int numSamples, int captureStart, const EngineParameters& params, const BlockValues& block)
{
    const auto& m = modulation;
    const auto n = static_cast<size_t> (numSamples);
    const auto s = static_cast<float> (sampleRate);
    const auto first = c == 0;

    // Input gain and drive.
    {
        const auto drive = params.drive;
        const auto driveCurve = block.driveCurve;
        const auto driveNorm = saturate (driveCurve);

        for (size_t i = 0; i < n; ++i)
        {
            const auto y = m.gIn[i] * dry[i];
            z[i] = (saturate (y * driveCurve) / driveNorm - y) * drive + y;
        }
    }

    // Bit crush with sample-and-hold.
    {
        const auto crush = params.crush;
        const auto crushLevels = block.crushLevels;

        for (size_t i = 0; i < n; ++i)
        {
            if (holdCounter[c] < 1)
            {
                heldSample[c] = std::round (z[i] * crushLevels) / crushLevels;
                holdCounter[c] = block.holdLength;
            }

            --holdCounter[c];
            z[i] = (heldSample[c] - z[i]) * crush + z[i];
        }
    }

    // Ring modulation.
    for (size_t i = 0; i < n; ++i)
        z[i] = (z[i] * m.ringSine[i] - z[i]) * m.mRing[i] + z[i];

    // Resonator; the channels are tuned slightly apart.
    {
        auto& line = resonatorLines[c];
        auto write = resonatorWrite[c];
        const auto size = static_cast<int> (line.size());
        const auto detune = first ? -0.0035f : 0.0035f;
        const auto resFreq = params.resFreq;
        const auto feedback = block.resonatorFeedback;

        for (size_t i = 0; i < n; ++i)
        {
            const auto frequency = juce::jlimit (25.0f, 8000.0f, std::exp2 (m.instability[i] * 0.8f + detune) * resFreq);
            const auto r = readInterpolated (line, static_cast<float> (write) - s / frequency);
            line[static_cast<size_t> (write)] = saturate (feedback * r + z[i]);
            write = nextIndex (write, size);
            z[i] = (r - z[i]) * m.mRes[i] + z[i];
        }

        resonatorWrite[c] = write;
    }

    // Spectral state-variable filter, morphing low-pass, band-pass, notch, high-pass.
    {
        const auto spectralWave = params.spectralWave;
        const auto k = block.spectralDamping;
        auto ic1 = svfIc1[c];
        auto ic2 = svfIc2[c];

        for (size_t i = 0; i < n; ++i)
        {
            const auto diff = z[i] - ic2;
            const auto band = diff * m.a2[i] + ic1 * m.a1[i];
            const auto low = (ic1 * m.a2[i] + ic2) + diff * m.a3[i];
            ic1 = (band + band) - ic1;
            ic2 = (low + low) - ic2;

            const auto morph = m.morph[i];
            float e;

            if (morph < 0.5f)
            {
                e = (band - low) * (morph + morph) + low;
            }
            else
            {
                const auto high = (z[i] - band * k) - low;
                const auto notch = high + low;
                e = ((morph - 0.5f) + (morph - 0.5f)) * (high - notch) + notch;
            }

            z[i] = (saturate (e) - z[i]) * spectralWave + z[i];
        }

        svfIc1[c] = ic1;
        svfIc2[c] = ic2;
    }

    // Fracture capture and replay; the capture keeps recording underneath a replay.
    {
        auto& line = captureLines[c];
        auto write = captureStart;
        const auto size = static_cast<int> (line.size());
        const auto& sources = m.replaySource[c];

        for (size_t i = 0; i < n; ++i)
        {
            line[static_cast<size_t> (write)] = z[i];

            if (const auto j = sources[i]; j >= 0)
                z[i] = (line[static_cast<size_t> (j)] - z[i]) * m.replayDepth[i] + z[i];

            write = nextIndex (write, size);
        }
    }

    // Modulated echo; the two channels' LFOs run apart and swing in opposite directions.
    {
        auto& line = delayLines[c];
        auto write = delayWrite[c];
        const auto size = static_cast<int> (line.size());
        const auto sign = first ? -1.0f : 1.0f;
        const auto swing = params.chaos * 14.0f + 1.5f;
        const auto delayTime = params.delayTime;
        const auto feedback = block.echoFeedback;

        for (size_t i = 0; i < n; ++i)
        {
            const auto stretch = m.instability[i] * 0.18f + 1.0f;
            const auto milliseconds = juce::jlimit (2.0f, 1800.0f, std::sin (m.echoPhase[i] * twoPi + sign * 0.7f) * swing * sign + stretch * delayTime);
            const auto e = readInterpolated (line, static_cast<float> (write) - s * milliseconds * 0.001f);
            line[static_cast<size_t> (write)] = saturate (e * feedback + z[i]);
            write = nextIndex (write, size);
            z[i] = (e - z[i]) * m.mDelay[i] + z[i];
        }

        delayWrite[c] = write;
    }

    // Tone filter and the mix against the dry input; the output gain acts on both paths.
    {
        const auto toneCoefficient = block.toneCoefficient;
        auto tone = toneState[c];

        for (size_t i = 0; i < n; ++i)
        {
            tone = (z[i] - tone) * toneCoefficient + tone;
            const auto gOut = m.gOut[i];
            const auto d = gOut * dry[i];
            z[i] = (saturate (tone * gOut) - d) * m.mFx[i] + d;
        }

        toneState[c] = tone;
    }
}
