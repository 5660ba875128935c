/*
 * Checks the processor's fixed identity and fresh state, the bus layouts it accepts, how
 * prepareToPlay clamps the sample rate and rewinds the preview, and the editor's opening size.
 * Private state is read and written through QuillwarpProcessorTestAccess. Each test builds its own
 * processor; the layout test reuses one across its cases because checkBusesLayoutSupported only
 * asks.
 */
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using Set = juce::AudioChannelSet;

TEST (ProcessorIdentity, NameTailMidiEditorAndFreshState)
{
    QuillwarpAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Quillwarp");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 4.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getRmsLevel(), 0.0f);
    EXPECT_EQ (processor.getPeakLevel(), 0.0f);
    EXPECT_EQ (processor.getActivityLevel(), 0.0f);
    EXPECT_EQ (processor.getHostBpm(), 120.0);
    EXPECT_EQ (processor.getEngineBpm(), 120.0);
    EXPECT_FALSE (processor.isHostPlaying());
    EXPECT_FALSE (processor.hasLoadedSample());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // The mutation generator's seed; ProgramTests replays the generator from this same value.
    EXPECT_EQ (QuillwarpProcessorTestAccess::mutationState (processor), 0x72617374u);
}

TEST (ProcessorIdentity, DefaultBusesAreStereoInputAndOutput)
{
    QuillwarpAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    const auto* input = processor.getBus (true, 0);
    const auto* output = processor.getBus (false, 0);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabled());
    EXPECT_TRUE (output->isEnabled());
}

TEST (ProcessorIdentity, OnlyMatchingMonoOrStereoLayoutsAreAccepted)
{
    struct Case
    {
        Set input;
        Set output;
        bool accepted;
    };

    // Only equal mono or stereo layouts pass; a disabled bus, a change of channel count and any
    // surround layout are refused.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    QuillwarpAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // The printed layouts name the failing case, since every case shares this one assertion.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (ProcessorLifecycle, PrepareKeepsTheRateAboveTheFloorAndRewindsThePreview)
{
    QuillwarpAudioProcessor processor;

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (QuillwarpProcessorTestAccess::currentSampleRate (processor), 44100.0);

    // Moves the preview and starts it first, so that the rewind and the kept playing flag show
    // below.
    QuillwarpProcessorTestAccess::setPlayPosition (processor, 1234.5);
    QuillwarpProcessorTestAccess::setSamplePlayingFlag (processor, true);
    // A zero rate is raised to the 8000 Hz floor.
    processor.prepareToPlay (0.0, 512);
    EXPECT_EQ (QuillwarpProcessorTestAccess::currentSampleRate (processor), 8000.0);
    EXPECT_EQ (QuillwarpProcessorTestAccess::playPosition (processor), 0.0);
    // A preview that was playing plays on, from the start.
    EXPECT_TRUE (processor.isSamplePlaying());

    // NaN fails every comparison, yet it must still end at the floor rather than pass through
    // unchanged.
    processor.prepareToPlay (std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_EQ (QuillwarpProcessorTestAccess::currentSampleRate (processor), 8000.0);

    // An infinite rate is taken as the floor, an absurd one as the largest the engine takes; both
    // prepare without throwing and process.
    const std::pair<double, double> rates[] { { std::numeric_limits<double>::infinity(), 8000.0 }, { 1.0e12, 3072000.0 } };

    for (const auto& [rate, expected] : rates)
    {
        EXPECT_NO_THROW (processor.prepareToPlay (rate, 512)) << rate;
        EXPECT_EQ (QuillwarpProcessorTestAccess::currentSampleRate (processor), expected) << rate;

        // A silent block run at the clamped rate must still end finite; an engine that could not
        // work at that rate would show NaN or infinity by the last sample.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 511))) << rate;
    }
}

TEST (ProcessorLifecycle, ChangeProgramNameChangesNothing)
{
    QuillwarpAudioProcessor processor;
    const auto before = processor.getProgramName (1);
    // The factory names are fixed, so the rename is ignored and the name read before still holds.
    processor.changeProgramName (1, "Something else");
    EXPECT_EQ (processor.getProgramName (1), before);
}

TEST (ProcessorLifecycle, CreateEditorGivesAnEditorOfTheOpeningSize)
{
    QuillwarpAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    // The editor opens at 1180 by 720 pixels.
    EXPECT_EQ (editor->getWidth(), 1180);
    EXPECT_EQ (editor->getHeight(), 720);
}
