#pragma once

// One block's parameter values as the engine uses them: levels in dB, percentages as 0..1,
// frequencies in Hz, the echo time in ms, "reduce" and "division" as whole numbers.
struct EngineParameters
{
    float input = 0.0f;
    float drive = 0.0f;
    float crush = 0.0f;
    int reduce = 1;
    float ring = 0.0f;
    float ringFreq = 220.0f;
    float resonance = 0.0f;
    float resFreq = 440.0f;
    float resDecay = 0.5f;
    float glitch = 0.0f;
    int division = 2;
    float reverse = 0.0f;
    float delay = 0.0f;
    float delayTime = 180.0f;
    float feedback = 0.25f;
    float tone = 12000.0f;
    float spectralWave = 0.0f;
    float spectralRate = 0.4f;
    float chaos = 0.0f;
    float mix = 1.0f;
    float output = 0.0f;
};
