#include "editor/InstabilityMonitor.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string_view>
#include <vector>

namespace
{
constexpr auto pi = 3.14159265358979323846;
constexpr auto radius = 136.0f;
const juce::Point<float> centre { 542.0f, 256.0f };

std::size_t indexOf (std::string_view id)
{
    for (std::size_t i = 0; i < snapshotParameterIds.size(); ++i)
        if (id == snapshotParameterIds[i])
            return i;

    ADD_FAILURE() << "no snapshot entry " << id;
    return 0;
}

// A monitor model that owns its arrays, so tests can fill it freely.
struct Model
{
    ParameterSnapshot snapshot {};
    std::array<float, signalHistoryLength> history {};
    float rms = 0.0f;
    float peak = 0.0f;
    float activity = 0.0f;
    float phase = 0.0f;

    Model& set (std::string_view id, float value)
    {
        snapshot[indexOf (id)] = value;
        return *this;
    }

    MonitorInputs inputs() const { return { snapshot, history, rms, peak, activity, phase }; }

    MonitorTrace trace() const
    {
        const auto in = inputs();
        return computeMonitorTrace (in, deriveMonitorDrive (in), centre, radius);
    }
};

double distanceFromCentre (const TracePoint& p)
{
    return std::hypot ((double) p.position.x - centre.x, (double) p.position.y - centre.y);
}

// Angle clockwise from straight up, as the monitor measures it.
double angleOf (const TracePoint& p)
{
    return std::atan2 ((double) p.position.x - centre.x, (double) centre.y - p.position.y);
}

double wrappedDifference (double a, double b)
{
    return std::remainder (a - b, 2.0 * pi);
}

std::set<std::size_t> subPathStarts (const MonitorTrace& trace)
{
    std::set<std::size_t> starts;
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].startsSubPath)
            starts.insert (i);
    return starts;
}
} // namespace

// With "mix" at 0 nothing is scaled in: the trace is a circle of 0.4 r, bent only by the slow
// second harmonic (0.008) and the signal history (0.012 + 0.08 L, L = 0.12 E).
TEST (MonitorTrace, MixAtZeroIsACircleOfFourTenthsDisturbedOnlyByDriftAndHistory)
{
    Model model;
    for (std::size_t i = 0; i < model.snapshot.size(); ++i)
        model.snapshot[i] = 0.7f;
    model.set ("mix", 0.0f);
    for (std::size_t i = 0; i < model.history.size(); ++i)
        model.history[i] = (float) (i % 7) / 6.0f;
    model.rms = 0.1f; // E = 0.28, L = 0.0336
    model.phase = 1.3f;

    const auto drive = deriveMonitorDrive (model.inputs());
    EXPECT_EQ (drive.traceColour.getARGB(), colourCyan.darker (0.62f).getARGB());
    EXPECT_NEAR (drive.level, 0.0336, 1e-6);
    for (std::size_t i = 0; i + 1 < drive.scaled.size(); ++i)
        EXPECT_EQ (drive.scaled[i], 0.0f) << snapshotParameterIds[i];

    const auto trace = model.trace();
    const auto ah = 0.08 * 0.0336 + 0.012;

    for (std::size_t i = 0; i < trace.size(); ++i)
    {
        const auto t = (double) i / 95.0 * 2.0 * pi;
        const auto expectedRadius = (1.0 + 0.008 * std::sin (2.0 * t + 0.7 * 1.3) + ah * model.history[i]) * 0.4 * radius;

        EXPECT_NEAR (distanceFromCentre (trace[i]), expectedRadius, 1e-3) << "point " << i;
        EXPECT_NEAR (wrappedDifference (angleOf (trace[i]), t), 0.0, 1e-4) << "point " << i;
    }

    EXPECT_EQ (subPathStarts (trace), std::set<std::size_t> { 0 });
}

// What a paint works out before drawing, with "mix" above 0. Expected numbers worked by hand from
// the chosen settings: E = clamp01 (2.8 rms + 0.9 peak + 0.7 activity), L = ((0.58 + 0.18 s_input
// + 0.12 s_output) totalEffect + 0.12) E, the accent's share of magenta clamp01 (0.2 + 0.35 s_drive
// + 0.25 s_tone + 0.2 s_spectralWave), the trace colour's share of the accent clamp01 (1.35 intensity).
TEST (MonitorTrace, DriveValuesFollowTheScaledSnapshotAndEnvelopes)
{
    struct Case
    {
        const char* name;
        float mix, input, drive, tone, spectralWave, output;
        float rms, peak, activity;
        float envelopeDrive, level, accentShare, traceShare;
    };

    for (const auto& c : {
             // mean 0.225, intensity 0.3645
             Case { "full mix, loud", 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 0.875f, 0.492075f },
             // mean 0.06, intensity 0.1146; s_input 0.3, s_drive 0.2, s_tone 0.1
             Case { "half mix, quiet", 0.5f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f, 0.05f, 0.1f, 0.2f, 0.37f, 0.16169f, 0.295f, 0.15471f },
             // intensity 0.18; the envelope drive clamps at 1 from peak and activity alone
             Case { "full mix, settings at 0", 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f, 0.6f, 1.0f, 0.7f, 0.2f, 0.243f },
         })
    {
        Model model;
        model.set ("mix", c.mix).set ("input", c.input).set ("drive", c.drive).set ("tone", c.tone);
        model.set ("spectralWave", c.spectralWave).set ("output", c.output);
        model.rms = c.rms;
        model.peak = c.peak;
        model.activity = c.activity;

        const auto drive = deriveMonitorDrive (model.inputs());
        EXPECT_NEAR (drive.envelopeDrive, c.envelopeDrive, 1e-6) << c.name;
        EXPECT_NEAR (drive.level, c.level, 1e-6) << c.name;
        EXPECT_FLOAT_EQ (drive.scaled[indexOf ("mix")], c.mix) << c.name << ": mix is kept unscaled";
        EXPECT_FLOAT_EQ (drive.scaled[indexOf ("input")], c.input * c.mix) << c.name;

        const auto accent = colourCoral.interpolatedWith (colourMagenta, c.accentShare);
        EXPECT_EQ (drive.accentColour.getARGB(), accent.getARGB()) << c.name;
        EXPECT_EQ (drive.traceColour.getARGB(), colourCyan.darker (0.62f).interpolatedWith (accent, c.traceShare).getARGB()) << c.name;
    }
}

// The trace stays between 0.16 r and 0.93 r however the terms add up, and the clamp is reached.
TEST (MonitorTrace, RadiusStaysWithinItsBoundsAtEveryPhase)
{
    struct Case
    {
        const char* name;
        float everyValue;
        float level;
        bool bentInwards;
        bool reachesInner;
        bool reachesOuter;
    };

    for (const auto& c : { Case { "all at full, loud", 1.0f, 1.0f, false, false, true },
                           Case { "all at half, quiet", 0.5f, 0.0f, false, false, false },
                           Case { "second harmonics aligned", 0.0f, 0.0f, true, true, true } })
    {
        Model model;
        model.snapshot.fill (c.everyValue);
        model.set ("mix", 1.0f);
        model.history.fill (c.level);
        model.rms = model.peak = model.activity = c.level;

        // Ring, body and drift all at twice per turn (k1 = k2 = 2), so they can dip together; the
        // activity deepens the spectral term while the silent history adds nothing.
        if (c.bentInwards)
        {
            model.set ("ring", 1.0f).set ("resonance", 1.0f).set ("resFreq", 1.0f / 7.0f).set ("resDecay", 1.0f);
            model.set ("chaos", 1.0f).set ("crush", 1.0f).set ("spectralWave", 1.0f);
            model.activity = 1.0f;
        }

        auto smallest = 1.0e9;
        auto largest = 0.0;

        for (auto step = 0; step < 400; ++step)
        {
            model.phase = (float) step * 0.0157f;
            for (const auto& point : model.trace())
            {
                smallest = std::min (smallest, distanceFromCentre (point));
                largest = std::max (largest, distanceFromCentre (point));
            }
        }

        EXPECT_GE (smallest, 0.16 * radius - 1e-3) << c.name;
        EXPECT_LE (largest, 0.93 * radius + 1e-3) << c.name;

        if (c.reachesInner)
        {
            EXPECT_NEAR (smallest, 0.16 * radius, 1e-3) << c.name << ": the inner clamp should be reached";
        }
        if (c.reachesOuter)
        {
            EXPECT_NEAR (largest, 0.93 * radius, 1e-3) << c.name << ": the outer clamp should be reached";
        }
    }
}

// Reverse above 0.5 turns the trace anticlockwise; exactly 0.5 still runs clockwise. The angle is
// the wobble plus or minus t, whatever the radius does.
TEST (MonitorTrace, ReverseAboveHalfRunsAnticlockwise)
{
    struct Case
    {
        float reverse;
        double direction;
    };

    for (const auto& c : { Case { 0.0f, 1.0 }, Case { 0.3f, 1.0 }, Case { 0.5f, 1.0 }, Case { 0.51f, -1.0 }, Case { 1.0f, -1.0 } })
    {
        Model model;
        model.set ("mix", 1.0f).set ("reverse", c.reverse).set ("ring", 0.8f).set ("chaos", 0.6f);
        model.phase = 2.2f;

        const auto trace = model.trace();
        const auto wobble = 0.35 * c.reverse;
        auto winding = 0.0;

        for (std::size_t i = 0; i < trace.size(); ++i)
        {
            const auto t = (double) i / 95.0 * 2.0 * pi;
            const auto expected = wobble * std::sin (3.0 * t + 2.2) + c.direction * t;
            EXPECT_NEAR (wrappedDifference (angleOf (trace[i]), expected), 0.0, 1e-4) << "reverse " << c.reverse << ", point " << i;

            if (i > 0)
                winding += wrappedDifference (angleOf (trace[i]), angleOf (trace[i - 1]));
        }

        // One full turn, clockwise (positive) or anticlockwise, though a strong wobble may step back locally.
        EXPECT_NEAR (winding, c.direction * 2.0 * pi, 1e-3) << "reverse " << c.reverse;
    }
}

// Breaks come only above glitch 0.18, about every 18 - 10 * division points, and move with the
// phase (9 points per radian).
TEST (MonitorTrace, BreaksOnlyAboveTheGlitchThreshold)
{
    struct Case
    {
        float glitch;
        float division;
        float phase;
        std::set<std::size_t> starts;
    };

    const std::vector<Case> cases {
        { 0.0f, 0.0f, 0.0f, { 0 } },
        { 0.18f, 0.0f, 0.0f, { 0 } },
        { 0.18f, 1.0f, 3.1f, { 0 } },
        // Spacing 18, window 1.8: indices 0 and 1 of every 18.
        { 1.0f, 0.0f, 0.0f, { 0, 1, 18, 19, 36, 37, 54, 55, 72, 73, 90, 91 } },
        // The same one radian later: shifted back by 9 points.
        { 1.0f, 0.0f, 1.0f, { 0, 9, 10, 27, 28, 45, 46, 63, 64, 81, 82 } },
        // Spacing 8, window 0.9: every eighth point.
        { 0.5f, 1.0f, 0.0f, { 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88 } },
    };

    for (const auto& c : cases)
    {
        Model model;
        model.set ("mix", 1.0f).set ("glitch", c.glitch).set ("division", c.division);
        model.phase = c.phase;

        EXPECT_EQ (subPathStarts (model.trace()), c.starts)
            << "glitch " << c.glitch << ", division " << c.division << ", phase " << c.phase;
    }
}

// At "mix" 0 the glitch setting is scaled away, so even a full glitch draws an unbroken trace.
TEST (MonitorTrace, GlitchScaledByTotalEffect)
{
    Model model;
    model.set ("glitch", 1.0f).set ("mix", 0.1f); // s_glitch = 0.1
    EXPECT_EQ (subPathStarts (model.trace()), std::set<std::size_t> { 0 });

    model.set ("mix", 0.5f); // s_glitch = 0.5, spacing 18, window 0.9
    EXPECT_EQ (subPathStarts (model.trace()), (std::set<std::size_t> { 0, 18, 36, 54, 72, 90 }));
}
