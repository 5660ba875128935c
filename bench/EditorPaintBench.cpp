// Paint time of the editor in the software renderer, one frame per iteration, as the 33 ms timer
// asks for it: the whole editor (scene and controls) and the scene alone. The frame is an opaque
// RGB image, as an opaque window's backing image is. The median of seven runs is the figure to read.

#include "editor/QuillwarpAudioProcessorEditor.h"
#include "processor/QuillwarpAudioProcessor.h"
#include "tests/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
enum class Painted
{
    wholeEditor,
    sceneOnly
};

void paintEditor (benchmark::State& state, Painted painted)
{
    const auto width = (int) state.range (0);
    const auto height = (int) state.range (1);

    QuillwarpAudioProcessor processor;
    processor.setCurrentProgram (7); // the busiest program: every term of the trace is in play
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setSize (width, height);

    auto* timer = dynamic_cast<juce::Timer*> (editor.get());

    // Give the monitor a signal, so the trace carries history and the envelopes are up.
    for (auto tick = 0; tick < 60; ++tick)
    {
        const auto level = 0.3f + 0.2f * std::sin ((float) tick * 0.4f);
        QuillwarpProcessorTestAccess::setRmsLevel (processor, level);
        QuillwarpProcessorTestAccess::setPeakLevel (processor, juce::jmin (1.0f, level * 1.6f));
        QuillwarpProcessorTestAccess::setActivityLevel (processor, 0.5f * level);
        timer->timerCallback();
    }

    juce::Image frame (juce::Image::RGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        {
            juce::Graphics g (frame);
            if (painted == Painted::wholeEditor)
                editor->paintEntireComponent (g, true);
            else
                editor->paint (g);
        }
        benchmark::ClobberMemory();

        state.PauseTiming();
        timer->timerCallback(); // the next frame differs, as it does on screen
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK_CAPTURE (paintEditor, wholeEditor, Painted::wholeEditor)
    ->Args ({ 1180, 720 })
    ->Args ({ 1540, 940 })
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (7)
    ->DisplayAggregatesOnly (true);

BENCHMARK_CAPTURE (paintEditor, sceneOnly, Painted::sceneOnly)
    ->Args ({ 1180, 720 })
    ->Args ({ 1540, 940 })
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (7)
    ->DisplayAggregatesOnly (true);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
