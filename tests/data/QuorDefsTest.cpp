/*
 * Checks the analysis helpers: the per-tip tables for scale minimum, noise bin and calibration
 * defaults; the mapping between particle diameter and a 1200-bin volume axis; coincidence
 * correction; and the numeric helpers for rounding, clamping and cube roots. The axis tests depend
 * on global state that Activate sets from a tip, a small-particle flag and an axis maximum in µm.
 * reset_analysis_state puts that state back to tip 0 on a 34 µm axis. The UtilsTest,
 * RoundToIntTest and ClampToU32Test cases use no fixture and no global state.
 */
#include "AnalysisStateTest.h"
#include "Utils.h"
#include "quor_defs.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
class QuorDefsTest : public AnalysisStateTest
{
};

TEST_F(QuorDefsTest, ScaleMinimumByTipAndMode)
{
    struct Case
    {
        int tip, small, expected;
    };
    // Tip 1 gives 3, or 2 in small mode; tip 7 and the out-of-range tips 8 and -1 give the same 2.
    const Case cases[] = {{0, 0, 4}, {1, 0, 3}, {1, 1, 2}, {7, 0, 2}, {6, 0, 4}, {3, 0, 1}, {0, 1, 2},
                          // Out-of-table tips read the "none" row.
                          {8, 0, 2}, {-1, 0, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(GetScaleMinFor(c.tip, c.small), c.expected) << "tip " << c.tip << " small " << c.small;
}

TEST_F(QuorDefsTest, CalibrationDefaults)
{
    EXPECT_EQ(TipParams[TIP_55UM][0], 800.0f);
    EXPECT_EQ(TipParams[TIP_55UM][6], 84.5f);
    EXPECT_EQ(TipParams[TIP_40UM][7], 4.9f);
    // As a float, 2.9 is 2.900000095…, so it is compared as a double within 1e-9.
    EXPECT_NEAR(static_cast<double>(TipParams[TIP_40UM][8]), 2.900000095, 1e-9);
    EXPECT_EQ(TipParams[TIP_ECC][0], 450.0f);
    for (int tip : {2, 3, 4, 5, 7})
    {
        // Tips 2 to 5 and 7 all share this one default row.
        const float expected[TIP_PARAM_COUNT] = {1, 1, 1, 10, 0, 0, 1, 3, 3};
        for (int p = 0; p < TIP_PARAM_COUNT; ++p)
            EXPECT_EQ(TipParams[tip][p], expected[p]) << "tip " << tip << " param " << p;
    }
}

TEST_F(QuorDefsTest, SizeToBinOnTheDefaultAxis)
{
    Activate(TIP_55UM, 0, 34);
    EXPECT_EQ(SizeToBin(34.0), 1199);   // 1200 capped
    EXPECT_EQ(SizeToBin(100.0), 1199);
    EXPECT_EQ(SizeToBin(4.0), 0);
    EXPECT_EQ(SizeToBin(3.9), 0);
    EXPECT_EQ(SizeToBin(2.0), -1);
    EXPECT_EQ(SizeToBin(5.0), 1);
    EXPECT_EQ(SizeToBin(33.0), 1097);
    // On a 4 to 34 µm axis the minimum volume is 4³π/6 ≈ 33.51, and each bin is (20579.5 − 33.51)
    // / 1200 ≈ 17.12. So 5 µm, 1.87 bins up, lands in bin 1, and 2 µm, 1.71 bins down, gives -1.
    EXPECT_NEAR(axis_min_volume(), 33.51, 0.01);
    EXPECT_NEAR(axis_bin_volume(), 17.12, 0.01);
}

TEST_F(QuorDefsTest, NoiseBinByTipAndMode)
{
    struct Case
    {
        int tip, small, expected;
    };
    const Case cases[] = {{0, 0, 3}, {6, 0, 3}, {1, 0, 2}, {0, 1, 1}, {1, 1, 0}, {6, 1, 0}, {7, 0, 0}, {7, 1, 0}};
    for (const Case& c : cases)
    {
        Activate(c.tip, c.small, 34);
        EXPECT_EQ(noise_bin, c.expected) << "tip " << c.tip << " small " << c.small;
    }
}

TEST_F(QuorDefsTest, ResetDescribesTipZeroOnItsDefaultAxis)
{
    Activate(TIP_40UM, 1, 12);
    // Set before the reset and expected afterwards: the reset leaves sample_volume alone.
    sample_volume = 12.5f;
    reset_analysis_state();
    EXPECT_EQ(last_tip_type, 0);
    EXPECT_EQ(small_particle_mode, 0);
    EXPECT_EQ(adj_scale_max, 34);
    EXPECT_EQ(noise_bin, 3);
    EXPECT_EQ(sample_volume, 12.5f);
}

TEST_F(QuorDefsTest, AxisWithoutWidthKeepsEveryBinOnTheAxis)
{
    // "xm" at or below the axis minimum (0 from a damaged file, or 4 on a
    // 4 µm minimum): no conversion may hand out a position outside 0..1199.
    for (int xm : {0, 2, 4, -30})
    {
        // With xm at or below the minimum, the axis has no width or a negative one.
        Activate(TIP_55UM, 0, xm);
        EXPECT_GE(noise_bin, 0) << xm;
        EXPECT_LE(noise_bin, 1199) << xm;
        for (double d : {-5.0, 0.0, 3.0, 4.0, 5.5, 20.0, 1e9})
        {
            EXPECT_EQ(SizeToBin(d), 0) << "xm " << xm << " d " << d;
            EXPECT_EQ(nearest_bin(d), 0) << "xm " << xm << " d " << d;
        }
        for (int bin : {0, 1, 600, 1199})
            EXPECT_TRUE(std::isfinite(bin_to_size(bin))) << xm;
    }
}

TEST_F(QuorDefsTest, HugeAxisDoesNotOverflowTheCubeRoot)
{
    // d^3 of 100000 µm is far beyond 32 bits: the whole part is clamped.
    Activate(TIP_55UM, 0, 100000);
    // 100000³ is 1e15, far past UINT32_MAX, so bin 1199 gives the cube root of 4294967295, about
    // 1625.5.
    EXPECT_NEAR(bin_to_size(1199), std::cbrt(4294967295.0), 1e-3);
    // A far negative size saturates at INT_MIN instead of wrapping.
    EXPECT_EQ(SizeToBin(-1e12), INT_MIN);
}

TEST_F(QuorDefsTest, TipTypeFromName)
{
    struct Case
    {
        const char* name;
        int expected;
    };
    // Names match exactly and by case; anything else gives 7.
    const Case cases[] = {{"55um", 0}, {"40um", 1}, {"ecc", 6}, {"55UM", 7}, {"55u", 7},
                          {"", 7},     {"none", 7}, {"ECC", 7}, {" 55um", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(tip_type_from_name(wxString(c.name)), c.expected) << '"' << c.name << '"';
}

TEST_F(QuorDefsTest, CoincidenceCorrection)
{
    Activate(TIP_55UM, 0, 34);
    EXPECT_NEAR(CorrectCount(100), 106.8251134, 1e-7);
    EXPECT_NEAR(CorrectCount(1000), 4772.025, 1e-3);
    EXPECT_EQ(CorrectCount(0), 0);
    EXPECT_NEAR(correct_concentration(100), 106.8251134, 1e-5);
    EXPECT_NEAR(correct_concentration(1000), 4772.025, 4772.025 * 1e-6);

    // p0 is 1 for tip type 7.
    Activate(TIP_NONE, 0, 34);
    // With p0 at 1 the correction is x plus the sum of x^i / i for i from 2 to 8.
    double expected = 100;
    for (int i = 2; i <= 8; ++i)
        expected += std::pow(100.0, i) / i;
    EXPECT_DOUBLE_EQ(CorrectCount(100), expected);

    // Tip type 6 is never corrected, whatever the argument.
    Activate(TIP_ECC, 0, 34);
    for (double x : {0.0, 1.0, 123.456, 1e6, -7.5})
    {
        EXPECT_EQ(CorrectCount(x), x);
        EXPECT_EQ(correct_concentration(x), x);
    }
}

TEST_F(QuorDefsTest, LowerEdgeDiameterAndNearestBin)
{
    Activate(TIP_55UM, 0, 34);
    // This is the value IntCubeRoot(64) gives below, so the lower edge is not exactly 4.
    EXPECT_NEAR(bin_to_size(0), 4.0000000589, 1e-10);
    EXPECT_NE(bin_to_size(0), 4.0);
    EXPECT_NEAR(bin_to_size(1), 4.579, 5e-4);
    EXPECT_NEAR(bin_to_size(1199), 33.99, 0.01);

    EXPECT_EQ(nearest_bin(4.0), 0);
    EXPECT_EQ(nearest_bin(34.0), 1200);   // not clamped: the gate layer does that
    // 2 µm lies 1.71 bins below the minimum, so the nearest bin is -2.
    EXPECT_EQ(nearest_bin(2.0), -2);
    EXPECT_EQ(nearest_bin(VolumeToDiameter(axis_min_volume() + 10.4 * axis_bin_volume())), 10);
}

TEST(UtilsTest, DiameterVolumeConversions)
{
    EXPECT_DOUBLE_EQ(DiameterToVolume(4), 4.0 * 4.0 * 4.0 * 3.141592653589793 / 6);
    for (double d : {1.0, 4.0, 10.0, 34.0})
        EXPECT_NEAR(VolumeToDiameter(DiameterToVolume(d)), d, 1e-12);
    EXPECT_EQ(VolumeToDiameter(0), 0);
}

// The volume view's axis values, to the last bit of the constant 4π/3000.
TEST(UtilsTest, DiameterToPicolitersIsTheSphereVolumeInPicolitres)
{
    for (double d : {0.0, 2.0, 4.0, 10.0, 17.3, 34.0})
    {
        const double r = d / 2;
        // 0.0041887902047863905 is 4π/3000. The test needs exact equality, so the product must be
        // formed in this order.
        EXPECT_EQ(DiameterToPicoliters(d), r * r * r * 0.0041887902047863905) << d;
        EXPECT_DOUBLE_EQ(DiameterToPicoliters(d), DiameterToVolume(d) / 1000) << d;
    }
}

TEST(UtilsTest, IntCubeRootTakesThreeHalleySteps)
{
    // Three Halley steps leave a small error: 64 gives 4.0000000589 and 39304 gives 34.0000000656.
    EXPECT_EQ(IntCubeRoot(0), 0);
    EXPECT_EQ(IntCubeRoot(1), 1);
    EXPECT_NEAR(IntCubeRoot(64), 4.0000000589, 1e-10);
    EXPECT_NEAR(IntCubeRoot(39304), 34.0000000656, 1e-10);
    EXPECT_NEAR(IntCubeRoot(8), 2.0, 1e-3);
    EXPECT_NEAR(IntCubeRoot(UINT32_MAX), std::cbrt(4294967295.0), 1e-3);
}

TEST(RoundToIntTest, SinglePrecisionStep)
{
    struct Case
    {
        double x;
        int expected;
    };
    // Halves round upward (-2.5 gives -2). 2.4999999 gives 3 because it becomes 2.5 in single
    // precision. Values out of range saturate.
    const Case cases[] = {{2.5, 3},         {-2.5, -2},  {2.4999999, 3}, {2.4999, 2},
                          {-0.5, 0},        {0.49, 0},   {-0.51, -1},    {1199.6, 1200},
                          {1e300, INT_MAX}, {-1e300, INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundToInt(c.x), c.expected) << c.x;
    EXPECT_EQ(RoundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(ClampToU32Test, TruncatesAndClamps)
{
    // Fractions are truncated; negatives and NaN become 0, and huge values and infinity become
    // UINT32_MAX.
    EXPECT_EQ(clamp_to_u32(12.9), 12u);
    EXPECT_EQ(clamp_to_u32(-3.5), 0u);
    EXPECT_EQ(clamp_to_u32(1e20), UINT32_MAX);
    EXPECT_EQ(clamp_to_u32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(clamp_to_u32(std::numeric_limits<double>::infinity()), UINT32_MAX);
}
}
