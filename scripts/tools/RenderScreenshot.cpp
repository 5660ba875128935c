// Renders the editor, as the standalone app shows it after a few seconds of sound, into a PNG.
// Headless: the editor is never put on the desktop, so no display is needed.

#include "editor/QuillwarpAudioProcessorEditor.h"
#include "processor/QuillwarpAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr auto sampleRate = 48000.0;
constexpr auto samplesPerTick = 1584; // one 33 ms editor tick at 48 kHz
constexpr auto ticksBeforeShot = 150; // about five seconds of sound
constexpr auto programShown = 1;

// A repeating pattern of plucked tones and short noise hits, so the meters and the monitor move.
void fillTestSignal (juce::AudioBuffer<float>& buffer, juce::int64 startSample, juce::Random& random)
{
    constexpr double noteLength = 0.375;
    constexpr double pitches[] { 110.0, 164.8, 220.0, 146.8, 196.0, 130.8, 261.6, 98.0 };

    for (auto i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto time = (double) (startSample + i) / sampleRate;
        const auto note = (int) (time / noteLength);
        const auto sinceNote = time - note * noteLength;
        const auto pitch = pitches[note % 8];
        const auto pluck = 0.6 * std::exp (-7.0 * sinceNote) * std::sin (juce::MathConstants<double>::twoPi * pitch * time);
        const auto hit = note % 4 == 2 ? 0.4 * std::exp (-40.0 * sinceNote) * (random.nextDouble() * 2.0 - 1.0) : 0.0;
        const auto sample = (float) (pluck + hit);

        for (auto channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, sample);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " OUTPUT.png\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // The picture shows the standalone app, with its sample controls.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<QuillwarpAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setCurrentProgram (programShown);
    processor->prepareToPlay (sampleRate, samplesPerTick);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return 1;

    juce::AudioBuffer<float> buffer (2, samplesPerTick);
    juce::MidiBuffer midi;
    juce::Random random (1);

    // The editor's timer is driven by hand, one audio block per tick, so the picture is the
    // same on every run.
    for (auto tick = 0; tick < ticksBeforeShot; ++tick)
    {
        fillTestSignal (buffer, (juce::int64) tick * samplesPerTick, random);
        processor->processBlock (buffer, midi);
        if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
            timer->timerCallback();
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    const auto written = stream.openedOk() && png.writeImageToStream (image, stream);

    editor.reset();
    processor->releaseResources();
    processor.reset();

    if (! written)
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
