#pragma once

#include "editor/MonitorModel.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>

// The editor's monitor model as its timer left it. Painting only reads it.
struct MonitorInputs
{
    const ParameterSnapshot& paramSnapshot;
    const std::array<float, signalHistoryLength>& signalHistory;
    float rmsEnvelope = 0.0f;
    float peakEnvelope = 0.0f;
    float activityEnvelope = 0.0f;
    float monitorPhase = 0.0f;
};

// What one paint of the monitor works out from the model before it draws anything.
struct MonitorDrive
{
    InstabilityValues instability;
    ParameterSnapshot scaled {}; // each snapshot value times totalEffect, except "mix", kept as it is
    juce::Colour accentColour;
    juce::Colour traceColour;
    float envelopeDrive = 0.0f;
    float level = 0.0f;
};

MonitorDrive deriveMonitorDrive (const MonitorInputs& inputs);

// One point of the trace; a point that starts a sub-path is not joined to the one before it.
struct TracePoint
{
    juce::Point<float> position;
    bool startsSubPath = false;
};

constexpr std::size_t tracePointCount = 96;
using MonitorTrace = std::array<TracePoint, tracePointCount>;

// The trace's points for a screen of the given centre and radius, apart from any drawing.
MonitorTrace computeMonitorTrace (const MonitorInputs& inputs,
                                  const MonitorDrive& drive,
                                  juce::Point<float> centre,
                                  float radius);

// Draws the whole monitor into the given square; the Graphics' saved-state stack is left as found.
void drawInstabilityMonitor (juce::Graphics& g, juce::Rectangle<int> square, const MonitorInputs& inputs);
