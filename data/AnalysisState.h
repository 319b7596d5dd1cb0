#pragma once

// A copy of the process-wide analysis state (quor_defs): the tip, mode,
// axis maximum, sample volume and noise bin of one test. A chart page keeps
// the copy of its own test and puts it in force before it computes or draws,
// so that a page never works on the axis of whichever test was made active
// last. GUI thread only, like the state itself.
struct AnalysisState
{
    int tipType = 0;
    int smallParticleMode = 0;
    int scaleMax = 0;
    float sampleVolume = 0;
    int noiseBin = 0;

    // The state in force now.
    static AnalysisState Current();
    // Puts this copy in force, exactly as it was captured (the noise bin
    // is not recomputed).
    void MakeCurrent() const;

    bool operator==(const AnalysisState& o) const;
    bool operator!=(const AnalysisState& o) const { return !(*this == o); }
};
