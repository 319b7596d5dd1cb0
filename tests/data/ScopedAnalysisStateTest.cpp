// A test's analysis state kept as a copy and put in force for a while: what
// a chart page does so that it never works on another test's axis.

#include "AnalysisState.h"
#include "AnalysisStateTest.h"
#include "ScopedAnalysisState.h"
#include "quor_defs.h"

#include <gtest/gtest.h>

namespace
{
class ScopedAnalysisStateTest : public AnalysisStateTest
{
};
}

TEST_F(ScopedAnalysisStateTest, CopyIsPutInForceAndTheOuterStateComesBack)
{
    // Cells on a 55 um tip, and small particles on a 40 um tip.
    Activate(TIP_55UM, 0, 34, 40.0f);
    const AnalysisState cells = AnalysisState::Current();
    EXPECT_EQ(cells.noiseBin, 3);
    Activate(TIP_40UM, 1, 12, 0.5f);
    const AnalysisState small = AnalysisState::Current();
    ASSERT_NE(small, cells);

    {
        const ScopedAnalysisState outer(cells);
        EXPECT_EQ(AnalysisState::Current(), cells);
        EXPECT_EQ(GetScaleMin(), 4);
        EXPECT_EQ(SizeToBin(34.0), 1199);
        {
            // Nested, as a page drawing itself while it handles the mouse.
            const ScopedAnalysisState inner(small);
            EXPECT_EQ(GetScaleMin(), 2);
            EXPECT_FLOAT_EQ(sample_volume, 0.5f);
        }
        EXPECT_EQ(AnalysisState::Current(), cells);
    }
    EXPECT_EQ(AnalysisState::Current(), small);
    EXPECT_EQ(noise_bin, small.noiseBin);
}

TEST_F(ScopedAnalysisStateTest, EveryValueIsCopiedAsCaptured)
{
    // A noise bin no tip would give: the copy is taken as it stands.
    const AnalysisState odd{TIP_ECC, 1, 26, 12.5f, 77};
    odd.MakeCurrent();
    EXPECT_EQ(last_tip_type, TIP_ECC);
    EXPECT_EQ(small_particle_mode, 1);
    EXPECT_EQ(adj_scale_max, 26);
    EXPECT_FLOAT_EQ(sample_volume, 12.5f);
    EXPECT_EQ(noise_bin, 77);
    EXPECT_EQ(AnalysisState::Current(), odd);
    AnalysisState other = odd;
    other.noiseBin = 78;
    EXPECT_NE(other, odd);
    other = odd;
    other.sampleVolume = 12.0f;
    EXPECT_NE(other, odd);
}
