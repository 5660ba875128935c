/*
 * Builds the plug-in's parameter layout: the 22 parameters in the order ParameterIds spells them,
 * each made by a small helper that fixes its range, step, skew, default and text. Every float
 * parameter passes through floatParameter, which makes a FiniteFloatParameter and reads typed text
 * with numberFromText. Choice and int parameters are wrapped in FiniteSteppedParameter. Both
 * wrappers turn a NaN reaching a parameter into its default: the float one after the value is
 * stored, the stepped one inside its range's conversions.
 */
#include "processor/ParameterLayout.h"

#include "processor/ParameterIds.h"

#include <cmath>
#include <memory>
#include <utility>

namespace
{
// The version half of every ParameterID made here, so all 22 parameters carry the same one.
constexpr int parameterVersion = 1;

// JUCE reads the text "nan" as a number and passes a host's normalised NaN straight into the
// value, where it would reach the engine (a line read at a NaN index) and every later save. Such
// a value makes the parameter take its default instead.
class FiniteFloatParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

private:
    // JUCE calls this after storing a new value. Setting the default calls it once more with a
    // value that is not NaN, so the correction stops after one round.
    void valueChanged (float newValue) override
    {
        // The base's own operations, reached through the interface; the default is never NaN.
        if (std::isnan (newValue))
        {
            // getDefaultValue gives the default already normalised, which is the scale setValue
            // expects.
            auto& parameter = static_cast<juce::AudioProcessorParameter&> (*this);
            parameter.setValue (parameter.getDefaultValue());
        }
    }
};

// The stepped parameters keep JUCE's value in a private member, so the same NaN is caught where
// every conversion of theirs passes: their range. It maps a NaN, normalised or plain, to the
// default and leaves every other value to JUCE's own range, so all else converts exactly as before.
template <typename SteppedParameter>
class FiniteSteppedParameter final : public SteppedParameter
{
public:
    // The plain default comes first, and the remaining arguments go to JUCE's constructor
    // unchanged. The base is built before the member range, and the qualified call reads the
    // base's own range rather than this class's override, which would return the still unbuilt
    // member.
    template <typename... Arguments>
    explicit FiniteSteppedParameter (float defaultPlain, Arguments&&... arguments)
        : SteppedParameter (std::forward<Arguments> (arguments)...),
          range (withDefaultForNotANumber (SteppedParameter::getNormalisableRange(), defaultPlain))
    {
    }

    // Whoever asks this parameter for its range gets the guarded copy, for example
    // setParameterValue when it snaps and normalises a plain value.
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    // The new range keeps the bounds of JUCE's range, and each of its three functions delegates to
    // a captured copy of that range. Only the conversion from a proportion and the snapping check
    // for NaN. For tempoSource, whose default is 0, a NaN proportion converts to 0, the "Project"
    // choice.
    static juce::NormalisableRange<float> withDefaultForNotANumber (const juce::NormalisableRange<float>& steps,
                                                                    float defaultPlain)
    {
        juce::NormalisableRange<float> guarded {
            steps.start,
            steps.end,
            [steps, defaultPlain] (float, float, float proportion)
            { return std::isnan (proportion) ? defaultPlain : steps.convertFrom0to1 (proportion); },
            [steps] (float, float, float plain)
            { return steps.convertTo0to1 (plain); },
            [steps, defaultPlain] (float, float, float plain)
            { return std::isnan (plain) ? defaultPlain : steps.snapToLegalValue (plain); }
        };
        // The constructor that takes functions has no interval argument, so the step is copied
        // across by hand to keep it visible to anything that reads interval.
        guarded.interval = steps.interval;
        return guarded;
    }

    // Owned by each parameter and built once in the constructor. The base's own range stays as
    // JUCE made it.
    juce::NormalisableRange<float> range;
};

// JUCE's reading of a number from text, except that text reading as not-a-number counts as text
// that does not start with a number.
float numberFromText (const juce::String& text)
{
    // getFloatValue gives 0 for text that does not start with a number. The text "nan" is brought
    // to that same 0, so Input typed as "nan" reads 0.
    const auto value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

// Every float parameter is built here, so each one gets the NaN-defaulting subclass and the text
// reader together. The reader set here replaces any reader the attributes already carry.
std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id,
                                                           const char* name,
                                                           juce::NormalisableRange<float> range,
                                                           float defaultValue,
                                                           juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<FiniteFloatParameter> (juce::ParameterID { id, parameterVersion },
                                                   name,
                                                   range,
                                                   defaultValue,
                                                   attributes.withValueFromStringFunction (numberFromText));
}

// For example, 8 becomes "8.0%" and 100 becomes "100.0%".
juce::String percentText (float value, int /*maximumLength*/)
{
    // Percent values are whole steps of 0.1, so one decimal is exact; the text is never shortened.
    return juce::String (value, 1) + "%";
}

std::unique_ptr<juce::AudioParameterFloat> percentParameter (const char* id, const char* name, float defaultValue)
{
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withLabel ("%")
                                .withStringFromValueFunction (percentText);

    return floatParameter (id, name, juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f), defaultValue, attributes);
}

// No text function is given, so JUCE writes the value itself with the label. A skew below 1 gives
// more of the control's travel to the low end. For Tone (250 to 20000, skew 0.3), the control's
// midpoint maps to 250 + 19750 × 0.5^(1/0.3), which is about 2210 Hz.
std::unique_ptr<juce::AudioParameterFloat> rangedParameter (const char* id,
                                                            const char* name,
                                                            float start,
                                                            float end,
                                                            float interval,
                                                            float skew,
                                                            float defaultValue,
                                                            const char* label)
{
    return floatParameter (id,
                           name,
                           juce::NormalisableRange<float> (start, end, interval, skew),
                           defaultValue,
                           juce::AudioParameterFloatAttributes().withLabel (label));
}

// The default index, as a float, is also the value the guarded range falls back to on NaN. For
// Fracture division, index 2 is "1/16".
std::unique_ptr<juce::AudioParameterChoice> choiceParameter (const char* id,
                                                             const char* name,
                                                             const juce::StringArray& items,
                                                             int defaultIndex)
{
    return std::make_unique<FiniteSteppedParameter<juce::AudioParameterChoice>> (static_cast<float> (defaultIndex),
                                                                                 juce::ParameterID { id, parameterVersion },
                                                                                 name,
                                                                                 items,
                                                                                 defaultIndex);
}

// As for choices, the int default doubles as the NaN fallback. Decimate runs from 1 to 32 and
// starts at 1.
std::unique_ptr<juce::AudioParameterInt> intParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    return std::make_unique<FiniteSteppedParameter<juce::AudioParameterInt>> (static_cast<float> (defaultValue),
                                                                              juce::ParameterID { id, parameterVersion },
                                                                              name,
                                                                              minimum,
                                                                              maximum,
                                                                              defaultValue);
}

// Both level parameters start at 0. That is the middle of Input's -18 to 18 range but not of
// Output's -18 to 6.
std::unique_ptr<juce::AudioParameterFloat> levelParameter (const char* id, const char* name, float minimum, float maximum)
{
    // As JUCE's constructor taking the bounds alone makes it: stepped by 0.01, no skew.
    return floatParameter (id, name, juce::NormalisableRange<float> (minimum, maximum, 0.01f), 0.0f, {});
}
} // namespace

// The order of the add call is the index order a host sees. It follows ParameterIds, so changing
// it moves parameters under saved automation.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Choice indices 0 to 5. snapshotParameters passes the rounded index to the engine as
    // division.
    const juce::StringArray divisions { "1/4", "1/8", "1/16", "1/32", "1/64", "1/128" };
    // clang-format off
    const juce::StringArray tempi { "Project", "60 BPM", "70 BPM", "80 BPM", "90 BPM", "100 BPM",
                                    "110 BPM", "120 BPM", "128 BPM", "140 BPM", "160 BPM", "180 BPM" };
    // clang-format on

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (levelParameter (ParameterIds::input, "Input", -18.0f, 18.0f),
                percentParameter (ParameterIds::drive, "Drive", 8.0f),
                percentParameter (ParameterIds::crush, "Crush", 4.0f),
                intParameter (ParameterIds::reduce, "Decimate", 1, 32, 1),
                percentParameter (ParameterIds::ring, "Ring mix", 0.0f),
                rangedParameter (ParameterIds::ringFreq, "Ring frequency", 20.0f, 4000.0f, 0.01f, 0.28f, 220.0f, ""),
                percentParameter (ParameterIds::resonance, "Resonator mix", 8.0f),
                rangedParameter (ParameterIds::resFreq, "Resonator frequency", 30.0f, 4000.0f, 0.01f, 0.28f, 440.0f, ""),
                percentParameter (ParameterIds::resDecay, "Resonator decay", 35.0f),
                percentParameter (ParameterIds::glitch, "Fracture", 0.0f),
                choiceParameter (ParameterIds::division, "Fracture division", divisions, 2),
                percentParameter (ParameterIds::reverse, "Reverse chance", 0.0f),
                percentParameter (ParameterIds::delay, "Delay mix", 12.0f),
                rangedParameter (ParameterIds::delayTime, "Delay time", 5.0f, 900.0f, 0.1f, 0.35f, 180.0f, "ms"),
                percentParameter (ParameterIds::feedback, "Feedback", 22.0f),
                rangedParameter (ParameterIds::tone, "Tone", 250.0f, 20000.0f, 1.0f, 0.3f, 14500.0f, "Hz"),
                percentParameter (ParameterIds::spectralWave, "Spectral wave", 8.0f),
                rangedParameter (ParameterIds::spectralRate, "Spectral rate", 0.03f, 12.0f, 0.01f, 0.32f, 0.4f, "Hz"),
                choiceParameter (ParameterIds::tempoSource, "Tempo", tempi, 0),
                percentParameter (ParameterIds::chaos, "Instability", 5.0f),
                percentParameter (ParameterIds::mix, "Total Effect", 100.0f),
                levelParameter (ParameterIds::output, "Output", -18.0f, 6.0f));

    return layout;
}
