// One thread plays audio blocks without pause while the test's own thread, standing in for the
// message thread, loads samples, starts and stops the preview, applies programs and saves state.
// Built and run under ThreadSanitizer by scripts/tsan-stress; any report there fails the run.

#include "tests/TemporaryFolder.h"
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int maximumBlockSize = 64;

// The frames of the checked sample: a ramp, so each output value names the frame it came from.
// Its length is not a multiple of the block size, so a run never ends on a block boundary.
constexpr int rampFrames = 1000;
constexpr float rampStep = 1.0f / 2048.0f;

float rampValue (int frame)
{
    return static_cast<float> (frame + 1) * rampStep;
}

std::chrono::milliseconds phaseLength()
{
    if (const auto* seconds = std::getenv ("QUILLWARP_STRESS_SECONDS"))
        return std::chrono::milliseconds (static_cast<int> (std::atof (seconds) * 1000.0));

    return std::chrono::milliseconds (3000);
}

class StressFolder : public TemporaryFolder
{
public:
    StressFolder() : TemporaryFolder ("quillwarp-preview-stress") {}

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& content, double rate) const
    {
        const auto file = folder.getChildFile (name);
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (content.getNumChannels()), 32, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (content, 0, content.getNumSamples());
        }

        return file;
    }
};

juce::AudioBuffer<float> noise (int numChannels, int numFrames, juce::Random& random)
{
    juce::AudioBuffer<float> content (numChannels, numFrames);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            content.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return content;
}

bool allFinite (const juce::AudioBuffer<float>& block)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (block.getSample (c, i)))
                return false;

    return true;
}

void pause (juce::Random& random)
{
    // Mostly back to back, now and then long enough for a run to reach its end.
    const auto micros = random.nextInt (10) == 0 ? random.nextInt (3000) : random.nextInt (100);
    std::this_thread::sleep_for (std::chrono::microseconds (micros));
}

// Runs blocks of varying size (some empty) on a thread of its own until told to stop.
class AudioThread
{
public:
    using BlockFunction = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

    explicit AudioThread (BlockFunction function) : runBlock (std::move (function)), thread ([this]
                                                                                             { run(); }) {}

    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false, std::memory_order_release);

        if (thread.joinable())
            thread.join();
    }

    long blocks = 0; // read only after stop()

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, maximumBlockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (running.load (std::memory_order_acquire))
        {
            const auto numFrames = random.nextInt (8) == 0 ? random.nextInt (maximumBlockSize) : maximumBlockSize;
            block.setSize (2, numFrames, false, false, true);
            runBlock (block, midi);
            ++blocks;
        }
    }

    const BlockFunction runBlock;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST (PreviewStress, EverythingAtOnceStaysFinite)
{
    const ScopedWrapperType standalone (juce::AudioProcessor::wrapperType_Standalone);
    QuillwarpAudioProcessor processor;
    processor.prepareToPlay (deviceRate, maximumBlockSize);

    juce::Random random (11);
    const StressFolder folder;
    const juce::File files[] {
        folder.writeWav ("mono.wav", noise (1, 3001, random), 48000.0),
        folder.writeWav ("stereo.wav", noise (2, 777, random), 44100.0),
        folder.writeWav ("three.wav", noise (3, 1500, random), 22050.0),
        folder.folder.getChildFile ("missing.wav"),
    };

    std::atomic<long> nonFiniteBlocks { 0 };
    auto processNoise = [&processor, &nonFiniteBlocks, noiseSource = juce::Random (3)] (auto& block, auto& midi) mutable
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, noiseSource.nextFloat() - 0.5f);

        processor.processBlock (block, midi);

        if (! allFinite (block))
            ++nonFiniteBlocks;
    };
    AudioThread audio (processNoise);

    long operations = 0;
    const auto end = std::chrono::steady_clock::now() + phaseLength();

    while (std::chrono::steady_clock::now() < end)
    {
        juce::String message;
        juce::MemoryBlock state;

        switch (random.nextInt (7))
        {
            case 0:
                processor.loadSample (files[random.nextInt (4)], message);
                break;
            case 1:
                processor.setSamplePlaying (true);
                break;
            case 2:
                processor.setSamplePlaying (false);
                break;
            case 3:
                processor.setSamplePlaying (false);
                processor.setSamplePlaying (true);
                break;
            case 4:
                processor.setCurrentProgram (random.nextInt (processor.getNumPrograms()));
                break;
            case 5:
                processor.getStateInformation (state);
                break;
            default:
                (void) processor.getLoadedSampleName();
                (void) processor.isSamplePlaying();
                break;
        }

        ++operations;
        pause (random);
    }

    audio.stop();
    std::cout << "[ figures  ] " << audio.blocks << " blocks against " << operations << " operations\n";

    EXPECT_GT (audio.blocks, 1000);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
}

TEST (PreviewStress, EveryStartIsHeardFromFrameZero)
{
    const ScopedWrapperType standalone (juce::AudioProcessor::wrapperType_Standalone);
    QuillwarpAudioProcessor processor;

    // Mixed out, the effect hands on what it receives, so the output shows which frames were played.
    setPlain (processor, "mix", 0.0f);
    processor.prepareToPlay (deviceRate, 4096);
    {
        juce::AudioBuffer<float> settle (2, 4096);
        settle.clear();
        juce::MidiBuffer midi;
        processor.processBlock (settle, midi);
    }

    juce::AudioBuffer<float> ramp (1, rampFrames);
    for (int i = 0; i < rampFrames; ++i)
        ramp.setSample (0, i, rampValue (i));

    const StressFolder folder;
    const auto rampFile = folder.writeWav ("ramp.wav", ramp, deviceRate);
    juce::String message;
    ASSERT_TRUE (processor.loadSample (rampFile, message)) << message;

    // Starts that find the preview stopped, counted before and after the call, so the audio thread
    // can tell which starts had surely completed before a block began.
    std::atomic<int> startsBegun { 0 };
    std::atomic<int> startsDone { 0 };

    struct Findings
    {
        long audibleBlocks = 0;
        long runsFromZero = 0;
        long pendingStartsChecked = 0;
        long wrongFrames = 0;
        long staleResumes = 0;
        long lostRewinds = 0;
        long liveInputHeard = 0;
        long nonFinite = 0;
    } findings;

    auto expectedNext = -1;
    auto begunBeforePreviousAudible = 0;
    auto previousAudibleFromZero = true;

    auto processAndInspect = [&] (auto& block, auto& midi)
    {
        const auto done = startsDone.load (std::memory_order_acquire);
        const auto begun = startsBegun.load (std::memory_order_acquire);

        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), -0.75f, block.getNumSamples());

        processor.processBlock (block, midi);

        const auto n = block.getNumSamples();
        findings.nonFinite += allFinite (block) ? 0 : 1;

        for (int i = 0; i < n; ++i)
            if (block.getSample (0, i) < 0.0f || block.getSample (1, i) < 0.0f)
                ++findings.liveInputHeard;

        if (n == 0 || block.getSample (0, 0) == 0.0f)
            return;

        ++findings.audibleBlocks;
        const auto first = juce::roundToInt (block.getSample (0, 0) / rampStep) - 1;
        const auto played = juce::jmin (n, rampFrames - first);

        for (int i = 0; i < n; ++i)
        {
            const auto expected = i < played ? rampValue (first + i) : 0.0f;
            if (block.getSample (0, i) != expected || block.getSample (1, i) != expected)
            {
                ++findings.wrongFrames;
                break;
            }
        }

        if (first != 0 && first != expectedNext)
            ++findings.staleResumes;

        // A start that began after the previous audible block began, and was over before this one,
        // asked for a rewind; if that block did not take it, this one must.
        if (done > begunBeforePreviousAudible && ! previousAudibleFromZero)
        {
            ++findings.pendingStartsChecked;
            if (first != 0)
                ++findings.lostRewinds;
        }

        findings.runsFromZero += first == 0 ? 1 : 0;
        expectedNext = first + played;
        previousAudibleFromZero = first == 0;
        begunBeforePreviousAudible = begun;
    };
    AudioThread audio (processAndInspect);

    juce::Random random (5);
    long starts = 0;
    const auto start = [&]
    {
        // Only this thread sets the flag, so a start that finds it clear is sure to rewind.
        if (processor.isSamplePlaying())
            return;

        startsBegun.fetch_add (1, std::memory_order_acq_rel);
        processor.setSamplePlaying (true);
        startsDone.fetch_add (1, std::memory_order_acq_rel);
        ++starts;
    };

    const auto end = std::chrono::steady_clock::now() + phaseLength();

    while (std::chrono::steady_clock::now() < end)
    {
        switch (random.nextInt (5))
        {
            case 0:
                start();
                break;
            case 1:
                processor.setSamplePlaying (false);
                break;
            case 2:
                processor.setSamplePlaying (false);
                start();
                break;
            case 3:
                processor.loadSample (rampFile, message);
                break;
            default:
                break;
        }

        pause (random);
    }

    audio.stop();
    std::cout << "[ figures  ] " << audio.blocks << " blocks, " << starts << " starts, " << findings.audibleBlocks
              << " audible blocks, " << findings.runsFromZero << " runs heard from frame 0, "
              << findings.pendingStartsChecked << " blocks that had to rewind\n";

    EXPECT_GT (findings.runsFromZero, 100);
    EXPECT_GT (findings.pendingStartsChecked, 0);
    EXPECT_EQ (findings.wrongFrames, 0);
    EXPECT_EQ (findings.staleResumes, 0);
    EXPECT_EQ (findings.lostRewinds, 0);
    EXPECT_EQ (findings.liveInputHeard, 0);
    EXPECT_EQ (findings.nonFinite, 0);
}

TEST (PreviewStress, NoStartIsLostAtTheEndOfARun)
{
    const ScopedWrapperType standalone (juce::AudioProcessor::wrapperType_Standalone);
    QuillwarpAudioProcessor processor;
    processor.prepareToPlay (deviceRate, maximumBlockSize);

    // Short runs end often; at the device rate no block can reach the end of a run it started.
    constexpr int runFrames = 4 * maximumBlockSize + 3;
    juce::AudioBuffer<float> ramp (1, runFrames);
    for (int i = 0; i < runFrames; ++i)
        ramp.setSample (0, i, rampValue (i));

    const StressFolder folder;
    juce::String message;
    ASSERT_TRUE (processor.loadSample (folder.writeWav ("short.wav", ramp, deviceRate), message)) << message;

    // Once the first block that began after a start is over, the preview must still play, unless
    // the run of that start has already been heard from frame 0 (the message thread may have been
    // held up long enough between the start and telling the audio thread about it).
    std::atomic<int> startsDone { 0 };
    std::atomic<int> startsChecked { 0 };
    long runsBegunSinceCheck = 0; // audio thread only
    long lostStarts = 0;          // written by the audio thread, read after it stops

    auto renderAndCheck = [&] (auto& block, auto&)
    {
        const auto done = startsDone.load (std::memory_order_acquire);
        QuillwarpProcessorTestAccess::renderSamplePlayback (processor, block);

        if (block.getNumSamples() > 0 && block.getSample (0, 0) == rampValue (0))
            ++runsBegunSinceCheck;

        if (done > startsChecked.load (std::memory_order_relaxed))
        {
            if (! processor.isSamplePlaying() && runsBegunSinceCheck == 0)
                ++lostStarts;

            runsBegunSinceCheck = 0;
            startsChecked.store (done, std::memory_order_release);
        }
    };
    AudioThread audio (renderAndCheck);

    long starts = 0;
    long startsInLastBlock = 0;
    const auto lastBlockBegins = static_cast<double> (runFrames - maximumBlockSize);
    const auto end = std::chrono::steady_clock::now() + phaseLength();

    while (std::chrono::steady_clock::now() < end)
    {
        // Wait for the run's last block, then stop and start again at once.
        while (processor.isSamplePlaying() && QuillwarpProcessorTestAccess::playPosition (processor) < lastBlockBegins && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();

        startsInLastBlock += processor.isSamplePlaying() ? 1 : 0;
        processor.setSamplePlaying (false);
        processor.setSamplePlaying (true);
        startsDone.store (static_cast<int> (++starts), std::memory_order_release);

        while (startsChecked.load (std::memory_order_acquire) < starts && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }

    audio.stop();
    std::cout << "[ figures  ] " << audio.blocks << " blocks, " << starts << " starts, " << startsInLastBlock
              << " of them while a run was in its last block, " << lostStarts << " lost\n";

    EXPECT_GT (startsInLastBlock, 1000);
    EXPECT_EQ (lostStarts, 0);
}
