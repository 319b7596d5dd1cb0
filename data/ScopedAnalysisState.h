#pragma once

#include "AnalysisState.h"

// Puts a test's analysis state in force for the lifetime of the guard and
// then restores the state that was in force before, so that work on one
// chart page leaves the process-wide state to the page that set it.
class ScopedAnalysisState
{
public:
    explicit ScopedAnalysisState(const AnalysisState& state);
    ~ScopedAnalysisState();

    ScopedAnalysisState(const ScopedAnalysisState&) = delete;
    ScopedAnalysisState& operator=(const ScopedAnalysisState&) = delete;

private:
    AnalysisState m_saved;
};
