/*
 * Copies the five process-wide analysis globals into an AnalysisState, writes a copy back into
 * them, and compares two copies field by field.
 */
#include "AnalysisState.h"

#include "quor_defs.h"

AnalysisState AnalysisState::Current()
{
    // The values fill the fields in declaration order, so reordering the struct's fields would put
    // values into the wrong members.
    return {last_tip_type, small_particle_mode, adj_scale_max, sample_volume, noise_bin};
}

void AnalysisState::MakeCurrent() const
{
    last_tip_type = tipType;
    small_particle_mode = smallParticleMode;
    adj_scale_max = scaleMax;
    sample_volume = sampleVolume;
    noise_bin = noiseBin;
}

bool AnalysisState::operator==(const AnalysisState& o) const
{
    return tipType == o.tipType && smallParticleMode == o.smallParticleMode && scaleMax == o.scaleMax &&
           sampleVolume == o.sampleVolume && noiseBin == o.noiseBin;
}
