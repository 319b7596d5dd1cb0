/*
 * Saves the state in force, applies the given one, and restores the saved one on destruction.
 */
#include "ScopedAnalysisState.h"

ScopedAnalysisState::ScopedAnalysisState(const AnalysisState& state) : m_saved(AnalysisState::Current())
{
    state.MakeCurrent();
}

ScopedAnalysisState::~ScopedAnalysisState()
{
    m_saved.MakeCurrent();
}
