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
    };

    static BlockValues computeBlockValues (const EngineParameters& params, double bpm, double rate);
    static int decisionInterval (double rate, double clampedTempo, int division);

    float randomUnit();
    float randomBipolar();
    void startChaosSegment();
    void startFracture (const EngineParameters& params, double bpm);

    // Per-sample values that every channel's stages read; none depends on the signal.
    struct Modulation
    {
        std::vector<float> gIn, gOut, mFx, mDelay, mRes, mRing;
        std::vector<float> instability, ringSine, a1, a2, a3, morph, echoPhase, replayDepth;
        std::array<std::vector<int>, 2> replaySource; // capture line index replayed, or -1
    };

    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm);
    void advanceModulation (int numSamples, int numActive, const EngineParameters& params, const BlockValues& block, double bpm);
    void processChannel (size_t c, float* z, const float* dry, int numSamples, int captureStart, const EngineParameters& params, const BlockValues& block);

    static float readInterpolated (const std::vector<float>& line, float position);
    static int wrapIndex (int index, int size);
    int replayIndex() const;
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
