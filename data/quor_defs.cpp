/*
 * Holds the tip tables and the process-wide analysis state, and turns diameters into bins and back
 * on an axis that is linear in particle volume. The axis functions read last_tip_type,
 * small_particle_mode and adj_scale_max on every call, so changing any of them moves every bin
 * conversion at once. set_noise_bin must run again after such a change for noise_bin to follow.
 * TipParams stays all zero until InitTipParams fills it, and both the noise threshold and the
 * coincidence correction read from it.
 */
#include "quor_defs.h"

#include "Utils.h"

#include <wx/log.h>
#include <wx/string.h>

#include <climits>
#include <cmath>

// Indexed by tip type; row 7 gives the 2 to 34 µm axis that a header naming no tip falls back to.
const TipTableRow TipTable[TIP_TYPE_COUNT] = {
    {4, 34, "55um"},
    {3, 26, "40um"},
    {4, 34, "55um"},
    {1, 10, "0um"},
    {1, 10, "0um"},
    {1, 10, "0um"},
    {4, 34, "ecc"},
    {2, 34, "none"},
};

float TipParams[TIP_TYPE_COUNT][TIP_PARAM_COUNT];

int last_tip_type = 0;
int small_particle_mode = 0;
int adj_scale_max = 0;
float sample_volume = 0;
int noise_bin = 0;

namespace
{
// The tables have rows 0..7 only; anything else reads as "none".
int tip_row(int tip)
{
    return (tip >= 0 && tip < TIP_TYPE_COUNT) ? tip : TIP_NONE;
}

// Saturating conversion: values beyond the int range become INT_MAX or INT_MIN, NaN becomes 0, and
// the rest truncate toward zero, so -0.7 gives 0 and 3.9 gives 3.
int truncate_to_int(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}
}

void InitTipParams()
{
    // Every row first gets these defaults, so tips 2 to 5 and 7 keep them; the rows of tips 0, 1
    // and 6 are then overwritten whole.
    static const float defaults[TIP_PARAM_COUNT] = {1, 1, 1, 10, 0, 0, 1, 3, 3};
    for (auto& row : TipParams)
        for (int p = 0; p < TIP_PARAM_COUNT; ++p)
            row[p] = defaults[p];

    static const float tip0[TIP_PARAM_COUNT] = {800, 155, 280, 28, 0, -10, 84.5f, 5.5f, 3.75f};
    static const float tip1[TIP_PARAM_COUNT] = {2700, 122, 200, 31, 0, -6, 44, 4.9f, 2.9f};
    static const float tip6[TIP_PARAM_COUNT] = {450, 60, 280, 0, 0, 0, 1, 5.5f, 3};
    for (int p = 0; p < TIP_PARAM_COUNT; ++p)
    {
        TipParams[TIP_55UM][p] = tip0[p];
        TipParams[TIP_40UM][p] = tip1[p];
        TipParams[TIP_ECC][p] = tip6[p];
    }
}

void reset_analysis_state()
{
    small_particle_mode = 0;
    last_tip_type = TIP_55UM;
    adj_scale_max = TipTable[TIP_55UM].scale_max;
    // set_noise_bin reads the tip, the mode and the axis maximum, so all three must be set before
    // it runs.
    set_noise_bin();
}

int GetScaleMinFor(int tip, int small)
{
    // In small-particle mode the axis starts at 2 µm whatever the tip.
    if (small != 0)
        return 2;
    return TipTable[tip_row(tip)].scale_min;
}

int UsableAxisMaximum(long long xm, int tip, int small)
{
    // Example for tip 0 in normal mode (minimum 4): xm 50 gives 50, while xm -1, 4 or 2000 all
    // give the table's 34.
    if (xm > GetScaleMinFor(tip, small) && xm <= MAX_AXIS_DIAMETER)
        return static_cast<int>(xm);
    return TipTable[tip_row(tip)].scale_max;
}

int GetScaleMin()
{
    return GetScaleMinFor(last_tip_type, small_particle_mode);
}

double axis_min_volume()
{
    return DiameterToVolume(GetScaleMin());
}

double axis_max_volume()
{
    return DiameterToVolume(adj_scale_max);
}

double axis_bin_volume()
{
    // Example for tip 0 on 4 to 34 µm: V_min = 64·π/6 ≈ 33.5 fL and V_max = 39304·π/6 ≈ 20579.5
    // fL, so each bin is about 17.1 fL wide.
    return (axis_max_volume() - axis_min_volume()) / NUM_BINS;
}

namespace
{
// An axis whose maximum is not above its minimum has no bins to speak of:
// every conversion then answers bin 0, so no caller gets a position outside
// the histogram from it.
bool axis_has_width(double binVolume)
{
    return std::isfinite(binVolume) && binVolume > 0;
}
}

int SizeToBin(double diameter)
{
    const double minVol = axis_min_volume();
    const double binVol = axis_bin_volume();
    if (!axis_has_width(binVol))
        return 0;
    // Truncation toward zero puts anything less than one bin below the minimum into bin 0 as well;
    // only the top end is clamped here.
    const int bin = truncate_to_int((DiameterToVolume(diameter) - minVol) / binVol);
    return bin >= NUM_BINS ? NUM_BINS - 1 : bin;
}

void set_noise_bin()
{
    // Parameter 8 is the small-particle threshold and 7 the normal one. Example for tip 0 in
    // normal mode: 5.5 µm is 87.1 fL, and (87.1 - 33.5) / 17.1 ≈ 3.1, so noise_bin is 3.
    const float threshold = TipParams[tip_row(last_tip_type)][small_particle_mode ? 8 : 7];
    int bin = SizeToBin(threshold);
    // The noise bin is used as a position in the histogram; a threshold below
    // the axis minimum means no bin is noise but bin 0.
    if (bin < 0)
        bin = 0;
    noise_bin = bin;

    const double minVol = axis_min_volume();
    const double maxVol = axis_max_volume();
    // The logged delta and bin volume are computed afresh here from the same two axis ends.
    wxLogDebug("set_noise_bin(): small_particle_mode = %d, last_tip_type = %d, adj_scale_max = %d, "
               "min_vol = %.6f, delta_vol = %.6f, bin_vol = %.6f, noise = %.6f, noise_bin = %d",
               small_particle_mode, last_tip_type, adj_scale_max, minVol, maxVol - minVol,
               (maxVol - minVol) / NUM_BINS, static_cast<double>(threshold), noise_bin);
}

double CorrectCount(double x)
{
    // The ecc tip gets no coincidence correction.
    if (last_tip_type == TIP_ECC)
        return x;
    const double p0 = TipParams[tip_row(last_tip_type)][0];
    double sum = x;
    // The sum is x + Σ x^i / (i·p0^(i-1)) for i = 2..8. At x = p0 every term is p0/i, so the
    // result is p0·(1 + 1/2 + … + 1/8) ≈ 2.72·p0.
    for (int i = 2; i <= 8; ++i)
    {
        double xPow = x;
        for (int f = 1; f < i; ++f)
            xPow *= x;
        double pPow = p0;
        for (int f = 1; f < i - 1; ++f)
            pPow *= p0;
        sum += xPow / (i * pPow);
    }
    return sum;
}

double correct_concentration(double x)
{
    if (last_tip_type == TIP_ECC)
        return x;
    const float p0 = TipParams[tip_row(last_tip_type)][0];
    const float xf = static_cast<float>(x);
    double sum = x;
    for (int i = 2; i <= 8; ++i)
    {
        // Each term is computed and rounded in single precision before it joins the double sum.
        const float term = std::pow(xf, static_cast<float>(i)) /
                           (static_cast<float>(i) * std::pow(p0, static_cast<float>(i - 1)));
        sum += term;
    }
    return sum;
}

int tip_type_from_name(const std::string& name)
{
    if (name == "55um")
        return TIP_55UM;
    if (name == "40um")
        return TIP_40UM;
    if (name == "ecc")
        return TIP_ECC;
    return TIP_NONE;
}

int tip_type_from_name(const wxString& name)
{
    // No name beyond ASCII is a tip's: its UTF-8 bytes match none of them.
    const wxScopedCharBuffer utf8 = name.utf8_str();
    return tip_type_from_name(std::string(utf8.data(), utf8.length()));
}

double bin_to_size(int bin)
{
    const double volume = axis_min_volume() + bin * axis_bin_volume();
    // 6v/π is d³, and only its whole part goes through IntCubeRoot. For bin 0 of the 4 to 34 µm
    // axis this is a cube root near that of 64, about 4 µm.
    return IntCubeRoot(clamp_to_u32(6 * volume / QUOR_PI));
}

int nearest_bin(double diameter)
{
    const double binVol = axis_bin_volume();
    if (!axis_has_width(binVol))
        return 0;
    // Rounds rather than truncates, so a diameter just below a lower edge maps to that edge's bin.
    // The result is negative or above 1199 for diameters outside the axis.
    return RoundToInt((DiameterToVolume(diameter) - axis_min_volume()) / binVol);
}

int RoundToInt(double x)
{
    const double shifted = x + 0.5;
    // Keep the narrowing inside the float range; the result is clamped anyway.
    if (std::isnan(shifted))
        return 0;
    if (shifted >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (shifted <= static_cast<double>(INT_MIN))
        return INT_MIN;
    const float sum = static_cast<float>(shifted);
    // Taking the floor of x + 0.5 sends halves upward: 2.5 gives 3 and -2.5 gives -2.
    return truncate_to_int(std::floor(sum));
}

uint32_t clamp_to_u32(double x)
{
    // NaN fails every comparison, so the negated test sends it to 0 as well.
    if (!(x > 0))   // also NaN
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(x);
}
