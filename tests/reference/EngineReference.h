/*
 * A plain per-sample model of the effect for side-by-side comparison in tests. prepare sizes
 * per-channel circular buffers and a ramp length from the sample rate, then calls reset. process
 * runs every frame through a fixed chain per channel: drive, crush, ring modulation, resonator,
 * state-variable filter, fracture replay, modulated echo, tone filter and dry/wet mix. Frame-wide
 * state such as the chaos value, LFO phases and fracture counters advances once per frame, before
 * the channel loop or after it. All randomness comes from one generator that construction and
 * reset seed alike, so the order of draw calls fixes the output.
 */
#pragma once

#include "processor/engine/EngineParameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// A second, deliberately plain implementation of the effect engine, written from its description
// rather than from the engine's code, so that tests can run both side by side and expect the same
// bits. It works on raw channel pointers, has no JUCE in it, spells out the linear smoothing ramp
// with JUCE 7.0.5's arithmetic, and processes every block whole (the real engine may cut a block
// longer than announced into pieces; the result must not change).
class EngineReference
{
public:
    EngineReference()
    {
        rng.seed (seed);
    }

    void prepare (double newSampleRate, int channels)
    {
        // Rates below 8000 are raised to it; every buffer length and the ramp length below derive
        // from this value.
        sampleRate = newSampleRate >= 8000.0 ? newSampleRate : 8000.0; // NaN fails the test too
        numChannels = std::clamp (channels, 1, 2);

        const auto resonatorSize = 4 + static_cast<int> (1.1 * sampleRate);
        const auto delaySize = 4 + static_cast<int> (2.1 * sampleRate);
        const auto captureSize = 4 + static_cast<int> (4.1 * sampleRate);

        // Both channels are always allocated, whatever numChannels is.
        for (int c = 0; c < 2; ++c)
        {
            resonatorLines[(size_t) c].assign ((size_t) resonatorSize, 0.0f);
            delayLines[(size_t) c].assign ((size_t) delaySize, 0.0f);
            captureLines[(size_t) c].assign ((size_t) captureSize, 0.0f);
        }

        // Ramps last 25 ms of frames: 1200 steps at 48000, floor (1102.5) = 1102 at 44100.
        const auto rampSteps = static_cast<int> (std::floor (0.025 * sampleRate));

        // prepare on a ramp snaps it to its target, so re-preparing never leaves a half-finished
        // fade.
        for (auto* ramp : allRamps())
            ramp->prepare (rampSteps);

        // Runs after sizing so the new buffers start zeroed and the generator restarts from its
        // seed.
        reset();
    }

    void reset()
    {
        for (int c = 0; c < 2; ++c)
        {
            std::fill (resonatorLines[(size_t) c].begin(), resonatorLines[(size_t) c].end(), 0.0f);
            std::fill (delayLines[(size_t) c].begin(), delayLines[(size_t) c].end(), 0.0f);
            std::fill (captureLines[(size_t) c].begin(), captureLines[(size_t) c].end(), 0.0f);
        }

        resonatorWrite = {};
        delayWrite = {};
        captureWrite = {};
        holdCounter = {};
        heldSample = {};
        toneState = {};
        svfIc1 = {};
        svfIc2 = {};
        ringPhase = delayLfoPhase = spectralPhase = 0.0;
        chaosCounter = 0;
        chaosValue = chaosTarget = 0.0f;
        fractureTriggerCounter = fractureRemaining = fractureLength = fracturePosition = 0;
        fractureEnvelope = 0.0f;
        // Reseeding makes every reset replay the same random sequence. Ramps, fracturesStarted,
        // fractureReversed and fractureReadStart are left as they are.
        rng.seed (seed);
    }

    // channels[0 .. numBufferChannels - 1] each hold numSamples samples, processed in place.
    void process (float* const* channels, int numBufferChannels, int numSamples, const EngineParameters& p, double bpm)
    {
        constexpr auto twoPi = 6.283185307179586f;
        constexpr auto pi = 3.141592653589793f;

        // Channels past numChannels are left untouched, and a negative numSamples processes
        // nothing.
        const auto n = std::min (numBufferChannels, numChannels);
        const auto numFrames = std::max (numSamples, 0);

        // Non-finite input counts as silence on both paths.
        std::array<std::vector<float>, 2> dry;

        // Cleaning happens in place before the dry copy, so the dry path also sees zeros.
        for (int c = 0; c < n; ++c)
        {
            for (int i = 0; i < numFrames; ++i)
                if (! std::isfinite (channels[c][i]))
                    channels[c][i] = 0.0f;

            // The dry copy is needed because channels is overwritten frame by frame.
            dry[(size_t) c].assign (channels[c], channels[c] + numFrames);
        }

        // Decibels become linear gain: -6 dB gives 10^-0.3 ≈ 0.501. At or below -100 the gain is
        // exactly 0.
        inputGain.setTarget (p.input > -100.0f ? std::pow (10.0f, p.input * 0.05f) : 0.0f);
        outputGain.setTarget (p.output > -100.0f ? std::pow (10.0f, p.output * 0.05f) : 0.0f);
        effectMix.setTarget (p.mix);
        delayMix.setTarget (p.delay);
        resonanceMix.setTarget (p.resonance);
        ringMix.setTarget (p.ring);

        // drive 0 gives a curve of 1 and drive 1 gives 13.
        const auto driveCurve = p.drive * 12.0f + 1.0f;
        // Quantisation steps per unit: crush 0 gives 2^15 = 32768, crush 1 gives 2^1.2 ≈ 2.30.
        const auto crushLevels = std::pow (2.0f, (16.0f - p.crush * 13.8f) - 1.0f);
        const auto holdLength = std::clamp (p.reduce, 1, 32);
        const auto echoFeedback = std::clamp (p.feedback, 0.0f, 0.985f);
        const auto resonatorFeedback = std::clamp (p.resDecay, 0.0f, 0.985f);
        const auto s = static_cast<float> (sampleRate);
        // One-pole coefficient 1 - exp(-2πf/s). For 1000 Hz at 48000 this is 1 - exp(-0.1309) ≈
        // 0.123.
        const auto toneCoefficient = 1.0f - std::exp (std::clamp (p.tone, 80.0f, 20000.0f) * (-twoPi) / s);
        const auto tempo = std::clamp (bpm, 30.0, 300.0);
        // 120 bpm gives 1, 60 bpm gives 0.5.
        const auto tempoFactor = std::clamp (tempo / 120.0, 0.25, 2.5);
        const auto divisionIndex = std::clamp (p.division, 0, 5);

        for (int i = 0; i < numFrames; ++i)
        {
            // Each ramp advances once per frame and both channels share the value.
            const auto gIn = inputGain.next();
            const auto gOut = outputGain.next();
            const auto mFx = effectMix.next();
            const auto mDelay = delayMix.next();
            const auto mRes = resonanceMix.next();
            const auto mRing = ringMix.next();

            // Instability.
            --chaosCounter;

            // A new target in [-1, 1) is drawn before a hold time of 0.035 to 0.255 s. With u2 =
            // 0.5 at 48000 the hold is 0.145 × 48000 = 6960 frames.
            if (chaosCounter < 1)
            {
                const auto u1 = draw();
                chaosTarget = u1 + u1 - 1.0f;
                const auto u2 = draw();
                chaosCounter = static_cast<int> (((double) u2 * 0.22 + 0.035) * sampleRate);
            }

            // Glides 0.07 % of the remaining distance toward the target each frame.
            chaosValue = (chaosTarget - chaosValue) * 0.0007f + chaosValue;
            const auto J = chaosValue * p.chaos;

            // Ring oscillator.
            const auto ringFrequency = std::clamp (std::exp2 (J * 1.8f) * p.ringFreq, 8.0f, 9000.0f);
            // Phases are kept in cycles and wrapped to [0, 1). Ring pitch is ringFreq × 2^(1.8·J):
            // J = 0.5 multiplies it by about 1.87.
            ringPhase += (double) ringFrequency / sampleRate;
            ringPhase -= std::floor (ringPhase);
            const auto sR = std::sin (static_cast<float> (ringPhase) * twoPi);

            // Echo LFO.
            delayLfoPhase += ((double) p.chaos * 0.45 + 0.08) * tempoFactor / sampleRate;
            delayLfoPhase -= std::floor (delayLfoPhase);

            // Spectral LFO.
            spectralPhase += tempoFactor * (double) std::clamp (p.spectralRate, 0.02f, 16.0f) / sampleRate;
            spectralPhase -= std::floor (spectralPhase);
            const auto sS = std::sin (static_cast<float> (spectralPhase) * twoPi);

            // Spectral filter coefficients.
            const auto q = std::clamp (p.tone, 250.0f, 20000.0f);
            // The centre swings geometrically around sqrt(q × 120): q = 1000 gives about 346 Hz.
            // With spectralWave and chaos at 0 it spans 346 / 1.46 to 346 × 1.46.
            auto centre = std::exp2 (((p.spectralWave * 2.8f + 0.55f) + p.chaos * 0.7f) * sS) * std::sqrt (q * 120.0f);
            // Capping at 0.42 s keeps the tan argument below π/2; at that cap g = tan(0.42π) ≈
            // 3.9.
            centre = centre < 45.0f ? 45.0f : std::min (centre, 0.42f * s);
            // g, k and a1..a3 are the coefficients of the trapezoidal state-variable filter form.
            // k is the damping, so a larger spectralWave or chaos narrows the band.
            const auto g = std::tan (centre * pi / s);
            const auto k = 1.0f / ((p.spectralWave * 4.8f + 0.7f) + p.chaos * 1.6f);
            const auto a1 = 1.0f / ((g + k) * g + 1.0f);
            const auto a2 = g * a1;
            const auto a3 = g * a2;
            // V lies in [0, 1] and picks the response blend below.
            const auto V = std::sin (static_cast<float> (spectralPhase) * twoPi * 0.37f + p.chaos * 1.7f) * 0.5f + 0.5f;

            // Fracture decision.
            --fractureTriggerCounter;

            // The counter reloads to one division, at least 32 frames. At 48000 and 120 bpm,
            // division 2 gives 48000 × 0.5 × 0.25 = 6000. With chaos 0 and glitch 1 the chance is
            // 0.56.
            if (fractureTriggerCounter < 1)
            {
                fractureTriggerCounter = std::max (32, static_cast<int> (sampleRate * 60.0 / tempo * divisionBeats[(size_t) divisionIndex]));
                const auto chance = std::clamp ((p.chaos * 0.38f + 0.56f) * p.glitch, 0.0f, 0.98f);

                // A draw is made only when no fracture is running, so whether one runs changes
                // every later random value.
                if (fractureRemaining < 1)
                {
                    const auto u = draw();

                    if (chance > u)
                        startFracture (p, bpm);
                }
            }

            // Envelope.
            const auto W = fractureRemaining;

            // The envelope rises 2.5 % of the remaining distance per frame while a fracture runs
            // and falls 1.2 % after it ends.
            if (W > 0)
                fractureEnvelope = (1.0f - fractureEnvelope) * 0.025f + fractureEnvelope;
            else
                fractureEnvelope = (0.0f - fractureEnvelope) * 0.012f + fractureEnvelope;

            const auto E = fractureEnvelope;

            if (n > 0)
            {
                // Dividing by tanh (driveCurve) maps an input of 1 to 1 at any drive. The shaped
                // signal is then crossfaded with y by drive.
                const auto saturatedDrive = std::tanh (driveCurve);
                const auto resonatorShift = J * 0.8f;
                const auto echoScale = J * 0.18f + 1.0f;

                for (int c = 0; c < n; ++c)
                {
                    const auto ch = (size_t) c;
                    const auto x = channels[c][i];

                    // Input gain and drive.
                    const auto y = gIn * x;
                    auto z = (std::tanh (y * driveCurve) / saturatedDrive - y) * p.drive + y;

                    // Bit crush.
                    if (holdCounter[ch] < 1)
                    {
                        heldSample[ch] = std::round (z * crushLevels) / crushLevels;
                        holdCounter[ch] = holdLength;
                    }

                    --holdCounter[ch];
                    z = (heldSample[ch] - z) * p.crush + z;

                    // Ring modulation.
                    z = (z * sR - z) * mRing + z;

                    // Resonator.
                    {
                        auto& line = resonatorLines[ch];
                        // The channels are detuned by ±0.0035 octave.
                        const auto delta = c == 0 ? -0.0035f : 0.0035f;
                        const auto fr = std::clamp (std::exp2 (resonatorShift + delta) * p.resFreq, 25.0f, 8000.0f);
                        // The read point lags the write by s / fr samples: 200 Hz at 48000 is 240
                        // samples. It is read before this frame's write.
                        const auto r = readInterpolated (line, static_cast<float> (resonatorWrite[ch]) - s / fr);
                        // tanh bounds what the feedback loop stores.
                        line[(size_t) resonatorWrite[ch]] = std::tanh (resonatorFeedback * r + z);
                        resonatorWrite[ch] = (resonatorWrite[ch] + 1) % static_cast<int> (line.size());
                        z = (r - z) * mRes + z;
                    }

                    // Spectral filter.
                    {
                        const auto I1 = svfIc1[ch];
                        const auto I2 = svfIc2[ch];
                        const auto diff = z - I2;
                        const auto band = diff * a2 + I1 * a1;
                        const auto low = (I1 * a2 + I2) + diff * a3;
                        // Both integrator states update as twice the new output minus the old
                        // state.
                        svfIc1[ch] = (band + band) - I1;
                        svfIc2[ch] = (low + low) - I2;

                        float e;

                        // Below 0.5 it fades from lowpass (V = 0) toward bandpass. From 0.5 it
                        // fades from notch toward highpass (V = 1).
                        if (V < 0.5f)
                        {
                            e = (band - low) * (V + V) + low;
                        }
                        else
                        {
                            const auto high = (z - band * k) - low;
                            const auto notch = high + low;
                            e = ((V - 0.5f) + (V - 0.5f)) * (high - notch) + notch;
                        }

                        z = (std::tanh (e) - z) * p.spectralWave + z;
                    }

                    // Fracture capture and replay.
                    {
                        auto& line = captureLines[ch];
                        const auto size = static_cast<int> (line.size());
                        // The line stores the signal before any replay replaces z.
                        line[(size_t) captureWrite[ch]] = z;

                        if (W > 0 && fractureLength > 0)
                        {
                            // m cycles through 0 .. length - 1, so a doubled fracture plays its
                            // segment twice; reversed segments are read from the end.
                            auto m = fracturePosition % fractureLength;

                            if (fractureReversed)
                                m = fractureLength - 1 - m;

                            const auto j = wrapIndex (fractureReadStart[ch] + m, size);
                            // Blending by glitch × E fades the replay in and out with the
                            // envelope.
                            z = (line[(size_t) j] - z) * (p.glitch * E) + z;
                        }

                        captureWrite[ch] = (captureWrite[ch] + 1) % size;
                    }

                    // Modulated echo.
                    {
                        auto& line = delayLines[ch];
                        // Opposite sign and phase offset per channel widen the stereo image.
                        const auto sigma = c == 0 ? -1.0f : 1.0f;
                        // In milliseconds, for example: chaos 0 and delayTime 250 give 250 ± 1.5
                        // ms.
                        auto tau = std::sin (static_cast<float> (delayLfoPhase) * twoPi + sigma * 0.7f) * (p.chaos * 14.0f + 1.5f) * sigma + echoScale * p.delayTime;
                        tau = std::clamp (tau, 2.0f, 1800.0f);
                        // 250 ms at 48000 reads 12000 samples back.
                        const auto e = readInterpolated (line, static_cast<float> (delayWrite[ch]) - s * tau * 0.001f);
                        line[(size_t) delayWrite[ch]] = std::tanh (e * echoFeedback + z);
                        delayWrite[ch] = (delayWrite[ch] + 1) % static_cast<int> (line.size());
                        z = (e - z) * mDelay + z;
                    }

                    // Tone filter and output mix.
                    toneState[ch] = (z - toneState[ch]) * toneCoefficient + toneState[ch];
                    // The dry signal also gets the output gain, so mix 0 yields gOut × input.
                    const auto d = gOut * dry[ch][(size_t) i];
                    channels[c][i] = (std::tanh (toneState[ch] * gOut) - d) * mFx + d;
                }
            }

            // Advancing after the channel loop keeps both channels on the same replay position.
            if (W > 0)
            {
                ++fracturePosition;
                --fractureRemaining;
            }
        }
    }

    // How many fractures have started since construction, so a test can tell it reached them.
    int getFracturesStarted() const { return fracturesStarted; }

private:
    // JUCE 7.0.5's SmoothedValue<float, Linear>: setTargetValue, getNextValue and reset (numSteps).
    struct LinearRamp
    {
        float current = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        int countdown = 0;
        int stepsToTarget = 0;

        // Snaps to the target and stops any fade.
        void prepare (int steps)
        {
            stepsToTarget = steps;
            current = target;
            countdown = 0;
        }

        void setTarget (float newTarget)
        {
            // An unchanged target leaves a running fade as it is.
            if (newTarget == target)
                return;

            // With no steps the value jumps straight to the target.
            if (stepsToTarget <= 0)
            {
                current = target = newTarget;
                countdown = 0;
                return;
            }

            target = newTarget;
            countdown = stepsToTarget;
            // Example: going 0 to 1 over 1200 steps adds 1/1200 per call.
            step = (target - current) / static_cast<float> (countdown);
        }

        float next()
        {
            if (countdown <= 0)
                return target;

            --countdown;

            // The last step sets the target exactly instead of adding, so rounding never leaves it
            // short.
            if (countdown > 0)
                current += step;
            else
                current = target;

            return current;
        }
    };

    static constexpr std::uint32_t seed = 0x5155494C;
    // Beat fractions indexed by division: 1 beat down to 1/32.
    static constexpr std::array<double, 6> divisionBeats { 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };

    std::array<LinearRamp*, 6> allRamps() { return { &inputGain, &outputGain, &effectMix, &delayMix, &resonanceMix, &ringMix }; }

    // Keeps the top 24 bits of each 32-bit output. The result lies in [0, 1) in steps of 2^-24,
    // all exact in float.
    float draw()
    {
        const auto w = static_cast<std::uint32_t> (rng());
        return static_cast<float> (w >> 8) * (1.0f / 16777216.0f);
    }

    // Makes three draws in fixed order: length, doubling, direction.
    void startFracture (const EngineParameters& p, double bpm)
    {
        const auto tempo = std::clamp (bpm, 30.0, 300.0);
        const auto index = std::clamp (p.division, 0, 5);
        const auto divisionLength = sampleRate * 60.0 / tempo * divisionBeats[(size_t) index];

        ++fracturesStarted;
        const auto u1 = draw();
        // Length is 0.72 to 1.27 divisions, clamped to [24, 1.5 s]. A 6000-frame division with u1
        // = 0.5 gives 0.995 × 6000 = 5970.
        auto length = static_cast<int> (((double) u1 * 0.55 + 0.72) * divisionLength);
        length = length < 24 ? 24 : std::min (length, static_cast<int> (1.5 * sampleRate));
        fractureLength = length;

        const auto u2 = draw();
        fracturePosition = 0;
        // About 35 % of fractures play twice.
        fractureRemaining = u2 > 0.65f ? length * 2 : length;

        const auto u3 = draw();
        // reverse 0 never reverses. Since draw stays below 1, reverse 1 always does.
        fractureReversed = p.reverse > u3;

        // Replay starts at the last length frames written to each line.
        for (int c = 0; c < numChannels; ++c)
            fractureReadStart[(size_t) c] = wrapIndex (captureWrite[(size_t) c] - length, static_cast<int> (captureLines[(size_t) c].size()));
    }

    // Folds the position into [0, size), then interpolates linearly, wrapping to index 0 past the
    // end. For size 100, -0.5 becomes 99.5, halfway between line[99] and line[0].
    static float readInterpolated (const std::vector<float>& line, float position)
    {
        const auto size = static_cast<float> (line.size());

        while (position < 0.0f)
            position += size;

        while (position >= size)
            position -= size;

        const auto index = static_cast<int> (position);
        const auto fraction = position - static_cast<float> (index);
        const auto next = (size_t) ((index + 1) % static_cast<int> (line.size()));
        return line[(size_t) index] + (line[next] - line[(size_t) index]) * fraction;
    }

    // Adds size until non-negative, then takes the remainder: -5 with 100 gives 95.
    static int wrapIndex (int index, int size)
    {
        while (index < 0)
            index += size;

        return index % size;
    }

    // These values hold until prepare runs.
    double sampleRate = 44100.0;
    int numChannels = 2;
    std::array<std::vector<float>, 2> resonatorLines, delayLines, captureLines;
    std::array<int, 2> resonatorWrite {}, delayWrite {}, captureWrite {}, holdCounter {};
    std::array<float, 2> heldSample {}, toneState {}, svfIc1 {}, svfIc2 {};
    double ringPhase = 0.0, delayLfoPhase = 0.0, spectralPhase = 0.0;
    int chaosCounter = 0;
    float chaosValue = 0.0f, chaosTarget = 0.0f;
    // fractureRemaining counts the frames left in the current fracture; 0 means none is running.
    int fractureTriggerCounter = 0, fractureRemaining = 0, fractureLength = 0, fracturePosition = 0;
    std::array<int, 2> fractureReadStart {};
    bool fractureReversed = false;
    float fractureEnvelope = 0.0f;
    // Only construction sets this to 0.
    int fracturesStarted = 0;
    LinearRamp inputGain, outputGain, effectMix, delayMix, resonanceMix, ringMix;
    std::mt19937 rng;
};
