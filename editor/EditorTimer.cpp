/*
 * Advances the editor's monitor model once per timer tick. It reads levels, tempo and transport
 * state from the processor and refreshes the tempo box and playback controls. It then eases three
 * level envelopes, pushes one blended value onto the signal history, eases the parameter snapshot
 * toward the live values and steps the monitor phase. Painting later reads those members, so each
 * tick updates all of them before it calls repaint().
 */
#include "editor/QuillwarpAudioProcessorEditor.h"

#include "editor/Palette.h"
#include "processor/QuillwarpAudioProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
struct EnvelopeRates
{
    float rise;
    float fall;
};

constexpr EnvelopeRates rmsRates { 0.55f, 0.12f };
constexpr EnvelopeRates peakRates { 0.72f, 0.16f };
constexpr EnvelopeRates activityRates { 0.48f, 0.10f };

constexpr auto snapshotSmoothing = 0.22f;
constexpr auto twoPi = juce::MathConstants<float>::twoPi;

// One-pole follower with separate rise and fall rates. With rmsRates, an envelope at 0 facing
// level 1 goes to 0.55 and then 0.7975, while one at 1 facing 0 only drops to 0.88, so peaks show
// quickly and fade slowly.
void followLevel (float& envelope, float level, EnvelopeRates rates)
{
    const auto k = level > envelope ? rates.rise : rates.fall;
    envelope += (level - envelope) * k;
}

// Returns the parameter's normalised 0..1 value, or 0 when the state holds no parameter with that
// ID.
float readParameterValue (const juce::AudioProcessorValueTreeState& state, const char* parameterID)
{
    if (const auto* parameter = state.getParameter (parameterID))
        return parameter->getValue();

    return 0.0f;
}

// Moves the value 22% of the way to the target on each call, so from 0 toward 1 it reads 0.22 and
// then 0.3916.
void smoothParameter (float& value, float target)
{
    value = value + (target - value) * snapshotSmoothing;
}
} // namespace

void QuillwarpAudioProcessorEditor::timerCallback()
{
    const auto rms = ownerProcessor.getRmsLevel();
    const auto peak = ownerProcessor.getPeakLevel();
    const auto activity = ownerProcessor.getActivityLevel();
    // Divided by 120 below, so 120 BPM animates at factor 1, 60 BPM at 0.5, and 300 BPM at the 2.5
    // limit.
    const auto bpm = ownerProcessor.getEngineBpm();

    // The processor keeps the tempo within 30..300 BPM; the clamp only guards the animation speed.
    const auto tempoFactor = (float) juce::jlimit (0.25, 2.5, bpm / 120.0);

    // The attachment cannot show the host's tempo, so the "PROJECT" item carries it in its text.
    if (tempoBox.getSelectedId() == 1)
    {
        const auto hostTempo = ownerProcessor.getHostBpm();
        const auto projectText = "PROJECT  " + juce::String (juce::roundToInt (hostTempo)) + " BPM";

        // Comparing first limits the text change and repaint to ticks where the rounded host tempo
        // differs; index 0 is the item with ID 1.
        if (tempoBox.getItemText (0) != projectText)
        {
            tempoBox.changeItemText (1, projectText);
            tempoBox.setText (projectText, juce::dontSendNotification);
            tempoBox.repaint();
        }
    }

    if (ownerProcessor.isStandalone())
    {
        const auto playing = ownerProcessor.isSamplePlaying();
        const auto loaded = ownerProcessor.hasLoadedSample();
        const auto stateColour = playing ? colourMagenta : colourCyan;

        // Playback needs a loaded sample, so the button stays disabled until one exists; magenta
        // marks playing and cyan idle, for both the button and the status text.
        playButton.setEnabled (loaded);
        playButton.setButtonText (playing ? "STOP" : "PLAY");
        playButton.setColour (juce::TextButton::buttonColourId, stateColour);
        statusLabel.setColour (juce::Label::textColourId, stateColour);
        statusLabel.setText (loaded ? ownerProcessor.getLoadedSampleName().toUpperCase()
                                    : juce::String ("NO SAMPLE LOADED"),
                             juce::dontSendNotification);
    }
    else
    {
        const auto hostPlaying = ownerProcessor.isHostPlaying();

        // In a host the button only reports transport state; its enabled state is left as the
        // constructor set it.
        playButton.setButtonText (hostPlaying ? "DAW PLAYING" : "PLAY IN DAW");
        playButton.setColour (juce::TextButton::buttonColourId, hostPlaying ? colourCyan : colourViolet);
        statusLabel.setColour (juce::Label::textColourId, hostPlaying ? colourCyan : colourText.withAlpha (0.58f));
        statusLabel.setText ("HOST TRANSPORT CONTROLS PLAYBACK", juce::dontSendNotification);
    }

    followLevel (rmsEnvelope, rms, rmsRates);
    followLevel (peakEnvelope, peak, peakRates);
    followLevel (activityEnvelope, activity, activityRates);

    // Shifts the history one slot toward the front and drops the oldest value, so the newest value
    // always sits at back().
    std::memmove (signalHistory.data(), signalHistory.data() + 1, (signalHistory.size() - 1) * sizeof (float));
    // The weights sum to more than 1, so the clamp matters. Peak 0.5, RMS 0.3 and activity 0.2
    // give 0.15 + 0.165 + 0.08 = 0.395.
    signalHistory.back() = juce::jlimit (0.0f, 1.0f, peakEnvelope * 0.3f + rmsEnvelope * 0.55f + activityEnvelope * 0.4f);

    updateParameterSnapshot();
    const auto instability = computeInstability (paramSnapshot);

    // Even with the effect off the monitor drifts slowly, faster with motion and activity.
    const auto phaseStep = (instability.totalEffect * activityEnvelope * 0.025f + (instability.motion * 0.105f + 0.004f)) * tempoFactor;
    // Wrapping keeps the phase within one turn so its float precision does not wear away over many
    // ticks. With totalEffect 0, motion is also 0 and the step is 0.004 × tempoFactor.
    monitorPhase = std::fmod (monitorPhase + phaseStep, twoPi);

    repaint();
}

void QuillwarpAudioProcessorEditor::updateParameterSnapshot()
{
    // Reads the IDs in snapshotParameterIds order, so slot i always follows the parameter listed
    // at index i.
    for (size_t i = 0; i < paramSnapshot.size(); ++i)
        smoothParameter (paramSnapshot[i], readParameterValue (ownerProcessor.getApvts(), snapshotParameterIds[i]));
}
