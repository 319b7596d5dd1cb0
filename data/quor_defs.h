#pragma once

// What the program knows of the instrument's sensor tips and of the size axis
// every test is recorded on: tip tables, per-tip calibration, the process-wide
// analysis state of the active test, the 1200-bin axis that is linear in
// particle volume, the noise bin and the coincidence correction.
//
// Everything here but TipTable, GetScaleMinFor, UsableAxisMaximum and
// tip_type_from_name reads or writes the analysis state and belongs to the
// GUI thread; those are constant and safe on any thread.

#include <cstdint>
#include <string>

class wxString;

// The sensor tips. A test read from a data file only ever gets 0, 1, 6 or 7.
enum tip_types
{
    TIP_55UM = 0,
    TIP_40UM = 1,
    TIP_55UM_ALT = 2,
    TIP_0UM_3 = 3,
    TIP_0UM_4 = 4,
    TIP_0UM_5 = 5,
    TIP_ECC = 6,
    TIP_NONE = 7,
    TIP_TYPE_COUNT = 8
};

struct TipTableRow
{
    int scale_min;    // default axis minimum, µm
    int scale_max;    // default axis maximum, µm
    const char* name;
};

extern const TipTableRow TipTable[TIP_TYPE_COUNT];

// Nine calibration parameters per tip, all 0 until InitTipParams runs.
// 0: coincidence constant p0 (counts per µL); 7: noise threshold (µm);
// 8: noise threshold in small-particle mode (µm); 1 to 6 are carried only.
constexpr int TIP_PARAM_COUNT = 9;
extern float TipParams[TIP_TYPE_COUNT][TIP_PARAM_COUNT];

void InitTipParams();

// The analysis state: the test being analysed or shown.
extern int last_tip_type;        // tip_types
extern int small_particle_mode;  // 0 or 1
extern int adj_scale_max;        // axis maximum diameter, µm
extern float sample_volume;      // analysed sample volume, µL
extern int noise_bin;            // bin of the noise threshold, always 0..1199

// Resets the state the way every new histogram record does: tip type 0,
// normal mode, tip type 0's axis maximum, then set_noise_bin.
// sample_volume keeps its value.
void reset_analysis_state();

// Bins of the size axis: every histogram, stored test and fit sequence has
// this many.
constexpr int NUM_BINS = 1200;

// Any tip number outside 0..7 is treated as tip type 7 ("none").
int GetScaleMinFor(int tip, int small);
int GetScaleMin();

// The largest axis maximum (µm) whose d³ still fits the 32-bit whole number
// that the bin-edge conversion works with (1625³ < 2³² < 1626³).
constexpr int MAX_AXIS_DIAMETER = 1625;

// The axis maximum of a test whose header says xm (-1 when it says none):
// xm itself where it gives an axis that rises from the tip's minimum and that
// the bin conversions can hold, else the tip's own maximum. The upload writes
// the rows on this axis and the reader reads them on it, so every test the
// upload writes can be opened.
int UsableAxisMaximum(long long xm, int tip, int small);

// The axis of the active test, computed afresh on every call. An axis whose
// maximum is not above its minimum has a bin volume of 0 or less.
double axis_min_volume();   // V_min, fL
double axis_max_volume();   // V_max, fL
double axis_bin_volume();   // (V_max - V_min) / 1200, fL

// The bin that holds a diameter: at most 1199, negative for diameters more
// than one bin below the axis minimum; 0 on an axis without positive width.
int SizeToBin(double diameter);

// Recomputes noise_bin from the analysis state (clamped into 0..1199).
void set_noise_bin();

// Coincidence correction of a concentration (counts per µL), double powers.
double CorrectCount(double x);

// Same correction with single-precision powers (the record's gated
// concentration uses this one). Above about 65,000 counts per µL the eighth
// power overflows single precision and the result is infinite; the
// arithmetic stays as it is so that every finite result keeps its digits,
// and the chart shows such a value as out of range.
double correct_concentration(double x);

// The tip type of a tip name: exact "55um" 0, "40um" 1, "ecc" 6, else 7.
// Safe on any thread.
int tip_type_from_name(const std::string& name);
int tip_type_from_name(const wxString& name);

// Lower-edge diameter (µm) of a bin on the active axis, through the integer
// cube root of the whole part of d^3.
double bin_to_size(int bin);

// The bin whose lower edge is nearest in volume; not clamped to 0..1199
// (0 on an axis without positive width).
int nearest_bin(double diameter);

// Adds 0.5, narrows to single precision, floors. Out-of-range values are
// clamped to the int range, NaN gives 0.
int RoundToInt(double x);

// Truncates toward zero into an unsigned 32-bit count, clamped to
// 0..UINT32_MAX (NaN gives 0).
uint32_t clamp_to_u32(double x);
