// Time to load a ten-minute stereo Ogg Vorbis or FLAC file (and, for comparison, a WAV file of the
// same audio) as a sample in the standalone wrapper: what the user waits for after choosing a file.

#include "processor/OggVorbisSurvey.h"
#include "processor/QuillwarpAudioProcessor.h"
#include "tests/TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
constexpr double fileRate = 44100.0;
constexpr int fileSeconds = 600;

// Music-like material: a few drifting partials over quiet noise, so the encoder works as it would
// on a recording rather than on silence.
juce::AudioBuffer<float> tenMinutes()
{
    const auto numFrames = static_cast<int> (fileRate) * fileSeconds;
    juce::AudioBuffer<float> content (2, numFrames);
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);

    for (int c = 0; c < 2; ++c)
    {
        auto* out = content.getWritePointer (c);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto t = i / fileRate;
            const auto gliding = 0.2 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 3.0 * std::sin (0.1 * t)) * t);
            const auto steady = 0.1 * std::sin (juce::MathConstants<double>::twoPi * (330.0 + 50.0 * c) * t);
            out[i] = static_cast<float> (gliding + steady) + noise (generator);
        }
    }

    return content;
}

juce::File writeFile (const TemporaryFolder& folder, const juce::String& name, juce::AudioFormat& format, int bits, int quality)
{
    static const auto content = tenMinutes();
    const auto file = folder.file (name);
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fileRate, 2, bits, {}, quality));

    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (content, 0, content.getNumSamples());
    }

    return file;
}

void loadRepeatedly (benchmark::State& state, const juce::File& file)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QuillwarpAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    for (auto _ : state)
    {
        juce::String message;

        if (! processor.loadSample (file, message))
        {
            state.SkipWithError (message.toRawUTF8());
            break;
        }
    }

    state.counters["seconds_of_audio"] = fileSeconds;
}

const TemporaryFolder& benchFolder()
{
    static const TemporaryFolder folder ("quillwarp-bench");
    return folder;
}

const juce::File& oggVorbisFile()
{
    juce::OggVorbisAudioFormat ogg;
    static const auto file = writeFile (benchFolder(), "ten minutes.ogg", ogg, 16, 5);
    return file;
}

void oggVorbis (benchmark::State& state)
{
    loadRepeatedly (state, oggVorbisFile());
}

// The loader's own look at the file's links and claims, which the load above includes.
void oggVorbisSurvey (benchmark::State& state)
{
    // Written before the clock starts.
    const auto& file = oggVorbisFile();

    for (auto _ : state)
    {
        juce::FileInputStream stream (file);
        benchmark::DoNotOptimize (surveyOggVorbis (stream));
    }
}

void flac (benchmark::State& state)
{
    juce::FlacAudioFormat flacFormat;
    static const auto file = writeFile (benchFolder(), "ten minutes.flac", flacFormat, 16, 5);
    loadRepeatedly (state, file);
}

void wav (benchmark::State& state)
{
    juce::WavAudioFormat wavFormat;
    static const auto file = writeFile (benchFolder(), "ten minutes.wav", wavFormat, 16, 0);
    loadRepeatedly (state, file);
}
} // namespace

BENCHMARK (oggVorbis)->Name ("load/ogg_vorbis_10min")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (oggVorbisSurvey)->Name ("load/ogg_vorbis_10min_survey")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (flac)->Name ("load/flac16_10min")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK (wav)->Name ("load/wav16_10min")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

BENCHMARK_MAIN();
