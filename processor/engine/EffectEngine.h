#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <random>
#include <vector>

#include "processor/engine/EngineParameters.h"

// The per-sample effect chain: input gain and drive, bit crush with sample-and-hold, ring
// modulator, resonator, spectral filter, fracture capture and replay, modulated echo, tone filter
// and the mix against the dry input. Prepared with the sample rate, block size and channel count,
// reset when the host lets the processor go, and run once per block on the audio thread.
class EffectEngine
{
public:
    EffectEngine();

    // The rate the engine runs at for a rate a host asks for: at least 8 kHz (also for a rate that
    // is not a number or infinite) and at most a rate far above any device's.
    static double supportedSampleRate (double requestedRate);

    // Sizes every line and the dry buffer; the only place the engine allocates.
    void prepare (double newSampleRate, int maximumBlockSize, int numOutputChannels);

    // Silences the lines and restarts every counter, phase and the random sequence; the smoothed
    // gains and mixes keep where they are.
    void reset();

    // Processes the buffer's first one or two channels in place; further channels are left alone.
    void process (juce::AudioBuffer<float>& buffer, const EngineParameters& params, double bpm);

private:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Values that stay the same for every sample of a block.
    struct BlockValues
    {
        float driveCurve = 1.0f;
        float crushLevels = 32768.0f;
        int holdLength = 1;
        float echoFeedback = 0.0f;
        float resonatorFeedback = 0.0f;
        float toneCoefficient = 0.0f;
        float spectralDamping = 1.0f;
        double tempo = 120.0;
        double tempoFactor = 1.0;

        // Phase steps per sample of the echo's LFO and of the spectral sweep.
        double delayLfoIncrement = 0.0;
        double spectralIncrement = 0.0;

        // The spectral filter's centre frequency at rest, how many octaves the sweep swings it
        // either way, and the highest it may reach at the sample rate.
        float spectralCentre = 1200.0f;
        float spectralDepth = 0.55f;
        float highestSpectralCentre = 0.42f * 44100.0f;

        float fractureChance = 0.0f;
    };

    // Per-sample values that every channel's stages read; none depends on the signal.
    struct Modulation
    {
        // The smoothed gains and mixes, one value per sample.
        std::vector<float> inputGainRamp, outputGainRamp, effectMixRamp, delayMixRamp, resonanceMixRamp, ringMixRamp;

        std::vector<float> instability, ringSine;

        // The spectral filter's coefficients: the weights with which its first state and its
        // input (less the second state) reach the band-pass output, and the weight with which
        // that input reaches the low-pass; the first state reaches the low-pass with the input's
        // band-pass weight. Below a half the morph blends low-pass into band-pass, from a half
        // notch into high-pass.
        std::vector<float> bandFromState, bandFromInput, lowFromInput, morph;

        std::vector<float> echoPhase, replayDepth;
        std::array<std::vector<int>, 2> replaySource; // capture line index replayed, or -1
    };

    static BlockValues computeBlockValues (const EngineParameters& params, double bpm, double rate);
    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm);

    // The modulation of a piece, sample by sample; each step fills its own values for the sample.
    // The steps are inline because they run once per sample, where a call costs about as much as
    // some of them do.
    void advanceModulation (int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm);
    inline void advanceSmoothedValues (size_t i);
    inline void advanceInstability (size_t i, const EngineParameters& params);
    inline void advanceOscillators (size_t i, const EngineParameters& params, const BlockValues& block);
    inline void computeSpectralCoefficients (size_t i, const EngineParameters& params, const BlockValues& block);
    inline void decideFracture (const EngineParameters& params, const BlockValues& block, double bpm);
    inline void advanceFractureReplay (size_t i, size_t numActive, const EngineParameters& params);

    // One channel's chain over a piece, stage after stage, each in place on the signal.
    void processChannel (size_t channel, float* signal, const float* dry, size_t numSamples, int captureStart, const EngineParameters& params, const BlockValues& block);
    void applyInputGainAndDrive (float* signal, const float* dry, size_t numSamples, const EngineParameters& params, const BlockValues& block) const;
    void applyBitCrush (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block);
    void applyRingModulation (float* signal, size_t numSamples) const;
    void applyResonator (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block);
    void applySpectralFilter (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block);
    void applyFracture (size_t channel, float* signal, size_t numSamples, int captureStart);
    void applyEcho (size_t channel, float* signal, size_t numSamples, const EngineParameters& params, const BlockValues& block);
    void applyToneAndMix (size_t channel, float* signal, const float* dry, size_t numSamples, const BlockValues& block);

    static int decisionInterval (double rate, double clampedTempo, int division);
    float randomUnit();
    float randomBipolar();
    void startChaosSegment();
    void startFracture (const EngineParameters& params, double bpm);
    int replayIndex() const;

    static float readInterpolated (const std::vector<float>& line, float position);
    static int wrapIndex (int index, int size);
    static float saturate (float x);

    double sampleRate = 44100.0;
    int numChannels = 2;

    std::array<std::vector<float>, 2> resonatorLines;
    std::array<std::vector<float>, 2> delayLines;
    std::array<std::vector<float>, 2> captureLines;

    std::array<int, 2> resonatorWrite {};
    std::array<int, 2> delayWrite {};
    std::array<int, 2> captureWrite {};
    std::array<int, 2> holdCounter {};
    std::array<float, 2> heldSample {};
    std::array<float, 2> toneState {};
    std::array<float, 2> svfIc1 {};
    std::array<float, 2> svfIc2 {};

    double ringPhase = 0.0;
    double delayLfoPhase = 0.0;
    double spectralPhase = 0.0;

    int chaosCounter = 0;
    float chaosValue = 0.0f;
    float chaosTarget = 0.0f;

    int fractureTriggerCounter = 0;
    int fractureRemaining = 0;
    int fractureLength = 0;
    int fracturePosition = 0;
    std::array<int, 2> fractureReadStart {};
    bool fractureReversed = false;
    float fractureEnvelope = 0.0f;

    Smoothed inputGain;
    Smoothed outputGain;
    Smoothed effectMix;
    Smoothed delayMix;
    Smoothed resonanceMix;
    Smoothed ringMix;

    std::mt19937 rng;
    std::uniform_real_distribution<float> unitDistribution { 0.0f, 1.0f };

    // The dry input and the modulation of the piece being processed, sized in prepare so that
    // process never allocates.
    juce::AudioBuffer<float> dryBuffer;
    Modulation modulation;

    friend struct EffectEngineTestAccess;

    JUCE_DECLARE_NON_COPYABLE (EffectEngine)
};
