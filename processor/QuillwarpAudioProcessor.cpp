/*
 * Runs the processor's life: building the parameter tree and format manager, preparing and
 * resetting the engine, and processing each block. A block clears unused outputs, mixes in the
 * loaded sample when running standalone, takes tempo and transport from the play head, snapshots
 * the parameters and hands everything to EffectEngine::process. It then measures the processed
 * block. Levels, tempi and transport state go into relaxed atomics that the editor polls, and
 * parameters are read through the tree's raw atomic values, so the audio thread takes no lock for
 * either.
 */
#include "processor/QuillwarpAudioProcessor.h"

#include "editor/QuillwarpAudioProcessorEditor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <cmath>

namespace
{
// Used when there is no play head, no position, or a tempo that is missing or not finite.
constexpr double defaultTempo = 120.0;
// Every host tempo is clamped to 30 to 300 BPM, so 20 BPM runs as 30.
constexpr double minimumTempo = 30.0;
constexpr double maximumTempo = 300.0;

// Tempi of the "tempoSource" choices 1 to 11; choice 0 follows the host.
constexpr std::array<double, 11> fixedTempi { 60.0, 70.0, 80.0, 90.0, 100.0, 110.0, 120.0, 128.0, 140.0, 160.0, 180.0 };

// Measurements of channel 0 only, so in stereo the right channel never moves the meters.
struct Levels
{
    float rms = 0.0f;
    float peak = 0.0f;
    float activity = 0.0f;
};

// Called after the engine has run, so the meters show processed output rather than input.
Levels measureLevels (const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    const auto n = buffer.getNumSamples();

    // A buffer without channels leaves all three values at 0.
    if (buffer.getNumChannels() < 1)
        return levels;

    levels.rms = buffer.getRMSLevel (0, 0, n);
    levels.peak = buffer.getMagnitude (0, 0, n);

    // Differences need at least two samples, and n - 1 is the divisor, so with zero or one sample
    // activity stays 0.
    if (n > 1)
    {
        const auto* samples = buffer.getReadPointer (0);
        auto sum = 0.0f;

        for (int i = 1; i < n; ++i)
            sum += std::abs (samples[i] - samples[i - 1]);

        // The mean absolute step between neighbouring samples, times 4. A full-scale signal that
        // flips between +1 and -1 every sample has steps of 2, which gives 8 here and is then
        // clamped to 1.
        levels.activity = sum / static_cast<float> (n - 1) * 4.0f;
    }

    return levels;
}

// Keeps every stored meter value within 0 to 1, so a peak above full scale reads as 1.
float clampToUnit (float value)
{
    return juce::jlimit (0.0f, 1.0f, value);
}
} // namespace

//==============================================================================
QuillwarpAudioProcessor::QuillwarpAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "QUILLWARP_STATE", createParameterLayout())
{
    // Registers JUCE's built-in basic audio formats with formatManager, the manager kept for
    // sample loading.
    formatManager.registerBasicFormats();
}

QuillwarpAudioProcessor::~QuillwarpAudioProcessor() = default;

const juce::String QuillwarpAudioProcessor::getName() const
{
    return "Quillwarp";
}

void QuillwarpAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = EffectEngine::supportedSampleRate (sampleRate);
    // Each prepare puts the preview position back at the start.
    playPosition.store (0.0);
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, getTotalNumOutputChannels());
}

void QuillwarpAudioProcessor::releaseResources()
{
    engine.reset();
}

void QuillwarpAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Denormals are flushed for the whole block, engine included.
    const juce::ScopedNoDenormals noDenormals;

    // Clears output channels that have no matching input. With the layouts isBusesLayoutSupported
    // accepts, the counts are equal and the loop does nothing.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // Runs before the engine, so the engine processes whatever the preview leaves in the buffer.
    if (isStandalone() && hasLoadedSample())
        renderSamplePlayback (buffer);

    auto tempo = defaultTempo;
    auto playing = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            playing = position->getIsPlaying();

            // A tempo that is not a finite number would carry NaN into the engine's phases for good.
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                tempo = *bpm;
        }
    }

    const auto hostTempo = juce::jlimit (minimumTempo, maximumTempo, tempo);
    // The tempoSource choice may replace the host tempo with a fixed one. The host's own tempo is
    // still stored for display.
    const auto tempoForEngine = getEffectiveBpm (hostTempo);

    hostBpm.store (hostTempo, std::memory_order_relaxed);
    effectiveBpm.store (tempoForEngine, std::memory_order_relaxed);
    hostIsPlaying.store (playing, std::memory_order_relaxed);

    // Read once per block, so the whole block runs on one set of values.
    const auto params = snapshotParameters();
    engine.process (buffer, params, tempoForEngine);

    const auto levels = measureLevels (buffer);
    rmsLevel.store (clampToUnit (levels.rms), std::memory_order_relaxed);
    peakLevel.store (clampToUnit (levels.peak), std::memory_order_relaxed);
    activityLevel.store (clampToUnit (levels.activity), std::memory_order_relaxed);
}

double QuillwarpAudioProcessor::getTailLengthSeconds() const
{
    return 4.0;
}

bool QuillwarpAudioProcessor::acceptsMidi() const
{
    return false;
}

bool QuillwarpAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* QuillwarpAudioProcessor::createEditor()
{
    // The caller owns and deletes the editor.
    return new QuillwarpAudioProcessorEditor (*this);
}

bool QuillwarpAudioProcessor::hasEditor() const
{
    return true;
}

bool QuillwarpAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Only mono or stereo output is accepted, and the input must match it, so mono in with stereo
    // out is refused.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
bool QuillwarpAudioProcessor::isStandalone() const
{
    return wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

bool QuillwarpAudioProcessor::isHostPlaying() const
{
    return hostIsPlaying.load (std::memory_order_relaxed);
}

double QuillwarpAudioProcessor::getEffectiveBpm (double hostTempo) const
{
    // Rounds the stored choice and clamps it to 0 to 11, which keeps the fixedTempi index within
    // range. For example, choice 8 gives fixedTempi[7], which is 128.
    const auto choice = juce::jlimit (0, static_cast<int> (fixedTempi.size()), juce::roundToInt (readRawParameter (ParameterIds::tempoSource)));

    if (choice == 0)
        return juce::jlimit (minimumTempo, maximumTempo, hostTempo);

    return fixedTempi[static_cast<size_t> (choice - 1)];
}

float QuillwarpAudioProcessor::readRawParameter (const char* id) const
{
    // Unknown IDs have no raw value, and such a parameter reads as 0.
    if (const auto* value = apvts.getRawParameterValue (id))
        return value->load();

    return 0.0f;
}

EngineParameters QuillwarpAudioProcessor::snapshotParameters() const
{
    // Percent parameters run 0 to 100, and the engine takes them as 0 to 1.
    constexpr auto percent = 0.01f;

    EngineParameters params;
    params.input = readRawParameter (ParameterIds::input);
    params.drive = readRawParameter (ParameterIds::drive) * percent;
    params.crush = readRawParameter (ParameterIds::crush) * percent;
    // Stepped parameters are stored as floats and rounded to the nearest whole step. division is
    // the choice index, 0 to 5.
    params.reduce = juce::roundToInt (readRawParameter (ParameterIds::reduce));
    params.ring = readRawParameter (ParameterIds::ring) * percent;
    params.ringFreq = readRawParameter (ParameterIds::ringFreq);
    params.resonance = readRawParameter (ParameterIds::resonance) * percent;
    params.resFreq = readRawParameter (ParameterIds::resFreq);
    params.resDecay = readRawParameter (ParameterIds::resDecay) * percent;
    params.glitch = readRawParameter (ParameterIds::glitch) * percent;
    params.division = juce::roundToInt (readRawParameter (ParameterIds::division));
    params.reverse = readRawParameter (ParameterIds::reverse) * percent;
    params.delay = readRawParameter (ParameterIds::delay) * percent;
    params.delayTime = readRawParameter (ParameterIds::delayTime);
    params.feedback = readRawParameter (ParameterIds::feedback) * percent;
    params.tone = readRawParameter (ParameterIds::tone);
    params.spectralWave = readRawParameter (ParameterIds::spectralWave) * percent;
    params.spectralRate = readRawParameter (ParameterIds::spectralRate);
    params.chaos = readRawParameter (ParameterIds::chaos) * percent;
    params.mix = readRawParameter (ParameterIds::mix) * percent;
    params.output = readRawParameter (ParameterIds::output);
    return params;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    return new QuillwarpAudioProcessor();
}
