#include "CurveFit.h"

#include "CurveFitBlocks.h"
#include "Utils.h"
#include "quor_defs.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int N = NUM_BINS;
constexpr int LAST = NUM_BINS - 1;
constexpr int GRID = GRID_POINTS;

// Where the population may start (µm). The two cell tips start at the noise
// threshold, or in small-particle mode at a fixed size below it; the other
// tips start at a fixed size or just above the bottom of the axis.
constexpr double SMALL_PARTICLE_START_55UM = 3.75;
constexpr double SMALL_PARTICLE_START_40UM = 2.9;
constexpr double ECC_START = 2.5;
constexpr double OTHER_TIP_START_ABOVE_AXIS = 1;
// The two cell tips take a fixed count off the MVI's denominator and keep
// the coincidence weight raised far above the population.
constexpr double CELL_TIP_MIN_RANGE_COUNT = 20;
constexpr double CELL_TIP_WEIGHT_PLATEAU = 1.5;
constexpr double OTHER_TIP_WEIGHT_PLATEAU = 1.0;

// On a narrow axis the grid points lie close together in size and the grid
// mean is rougher: it gets more smoothing.
constexpr double NARROW_AXIS_TOP = 11;   // µm
constexpr int NARROW_AXIS_PASSES = 2;
constexpr double MEDIUM_AXIS_TOP = 20;   // µm
constexpr int MEDIUM_AXIS_PASSES = 1;

// The peak scan's slope threshold scales with the steepest fall on the upper
// part of the grid, above the noise.
constexpr double SLOPE_REFERENCE_FROM = 0.3;   // fraction of the grid
constexpr double SLOPE_THRESHOLD_DIVISOR = 6.6;
// A centre on the top tenth of the grid leaves too little of the population
// on the axis to fit.
constexpr double PEAK_LIMIT = 0.9;   // fraction of the grid

// The population's edge moves down its left flank while the flank still
// falls and holds counts.
constexpr double EDGE_FALL_RATIO = 0.95;
constexpr double EDGE_MIN_MEAN = 10;

// A weak small-particle peak sits on the noise; its edge is where the slope
// of the noise gets this steep.
constexpr double WEAK_PEAK_MEAN = 30;
constexpr double WEAK_PEAK_TOP_55UM = 6;   // µm
constexpr double WEAK_PEAK_TOP_40UM = 5;   // µm
constexpr double WEAK_PEAK_EDGE_SLOPE = -20;

// The scan puts the peak between two turning points of the slope; a clearly
// higher grid mean within a few points of it is the better peak.
constexpr double NEIGHBOUR_SEARCH_ABOVE_START = 1.15;   // peak size / start size
constexpr int NEIGHBOUR_REACH = 4;                      // grid points
constexpr double NEIGHBOUR_GAIN = 1.02;

// Between edge and peak the counts may be a flat shoulder rather than a
// flank; then the edge moves up toward the peak.
constexpr double FLAT_COUNT_RATIO = 0.85;   // smallest / largest count
constexpr double FLAT_EDGE_SIZE = 0.85;     // of the peak size
constexpr double EDGE_MIN_SPREAD = 1.05;    // edge size / start size

// A peak less than 2 % above the start size is no peak of its own.
constexpr double DISTINCT_PEAK_RATIO = 1.02;
// Without one, the population is taken to lie a little above the peak bin.
constexpr double NO_PEAK_CENTRE_SIZE = 1.1;

// An edge too close to the peak leaves too few bins on the left flank.
constexpr double EDGE_NEAR_PEAK = 0.92;   // edge size / peak size
constexpr double EDGE_RETREAT_SIZE = 0.9;
constexpr double EDGE_COUNT_MARGIN = 1.05;

// The fit spans the peak from where a tall peak has fallen to a tenth on its
// left to where it has fallen to 60 % on its right.
constexpr double LEFT_END_FRACTION = 0.1;
constexpr double LEFT_END_MIN_PEAK_COUNT = 30;
constexpr double RIGHT_END_FRACTION = 0.6;
constexpr double RIGHT_END_MIN_SIZE = 1.1;   // of the peak size
constexpr double RIGHT_END_MAX_SIZE = 1.6;
// Otherwise the right end mirrors the left end, at least this far out.
constexpr double MIRRORED_END_MIN_SIZE = 1.15;

// Two or three cells passing the sensor together count as one particle of
// twice or three times the volume: the weight has a bump at each, as wide
// as the given fraction of the peak volume.
constexpr double DOUBLET_VOLUME = 2;
constexpr double DOUBLET_WIDTH = 0.4;
constexpr double TRIPLET_VOLUME = 3;
constexpr double TRIPLET_WIDTH = 0.6;
constexpr double TRIPLET_HEIGHT = 2;

// A fit is accepted only when it is centred not far below the start size,
// follows the counts over its range, is not too wide, and does not claim
// clearly more counts than the histogram holds.
constexpr double CENTRE_MIN_RATIO = 0.8;       // of the start size
constexpr double RESIDUAL_MAX_DIVISOR = 5;     // mean residual at most A / 5
constexpr double MAX_WIDTH = 10;               // µm
constexpr double CURVE_SUM_MAX_RATIO = 1.25;   // of the counts

constexpr double MVI_MAX = 100;   // percent
constexpr double EMPTY_FIT_WIDTH = 0.6;

// The module's working sequences; each run rewrites what it uses.
double counts[N];
double bin_diameters[N];
double bin_volumes[N];
double grid_x[N];
double grid_mean[N];
double grid_slope[N];
double fitted_curve[N];
double coincidence_weight[N];
double weighted_counts[N];
double raw_counts[N];
double residual[N];

CurveFitResult result;
double total_concentration = 0;

// What the analysis takes from the active tip.
struct TipSettings
{
    double startSize;       // µm
    double minRangeCount;   // counts left out of the MVI's denominator
    double weightPlateau;   // the coincidence weight far above the peak
};

// Positions on the 120-point grid.
struct GridMarks
{
    int start;   // the start size
    int peak;
    int edge;    // the left edge of the population
};

// The same marks on the 1200-bin axis.
struct BinMarks
{
    int start;
    int peak;
    int edge;
};

// Every bin used as a position stays on the axis.
int clamp_bin(int bin)
{
    return bin < 0 ? 0 : (bin > LAST ? LAST : bin);
}

double value_at(const double* seq, int pos)
{
    return (pos >= 0 && pos < N) ? seq[pos] : 0.0;
}

// Concentration (counts per µL) of a count; a test without a sample volume
// has no concentration rather than an infinite one.
double per_volume(double count)
{
    return sample_volume > 0 ? count / sample_volume : 0.0;
}

int rising_bin_search(double diameter, int from = 0)
{
    return FindCrossing(CrossingMode::Rising, OrderedRange(from, LAST), bin_diameters, diameter).position;
}

// Coincidence-corrected concentration of all counts above the noise bin.
double concentration_above_noise()
{
    double sum = 0;
    for (int i = clamp_bin(noise_bin) + 1; i < N; ++i)
        sum += counts[i];
    return CorrectCount(per_volume(sum));
}

TipSettings SettingsForTip()
{
    const double noiseSize = bin_diameters[clamp_bin(noise_bin)];
    switch (last_tip_type)
    {
    case TIP_55UM:
        return {small_particle_mode ? SMALL_PARTICLE_START_55UM : noiseSize, CELL_TIP_MIN_RANGE_COUNT,
                CELL_TIP_WEIGHT_PLATEAU};
    case TIP_40UM:
        return {small_particle_mode ? SMALL_PARTICLE_START_40UM : noiseSize, CELL_TIP_MIN_RANGE_COUNT,
                CELL_TIP_WEIGHT_PLATEAU};
    case TIP_ECC:
        return {ECC_START, 0, OTHER_TIP_WEIGHT_PLATEAU};
    default:
        return {bin_diameters[0] + OTHER_TIP_START_ABOVE_AXIS, 0, OTHER_TIP_WEIGHT_PLATEAU};
    }
}

// The coarse, smoothed copy of the histogram and its slope.
void BuildGrid()
{
    RebinToGrid(bin_diameters, counts, grid_mean, grid_x, N);
    if (bin_diameters[LAST] < NARROW_AXIS_TOP)
        Smooth5(NARROW_AXIS_PASSES, grid_mean, GRID);
    else if (bin_diameters[LAST] < MEDIUM_AXIS_TOP)
        Smooth5(MEDIUM_AXIS_PASSES, grid_mean, GRID);
    SmoothedDerivative(grid_mean, grid_slope, GRID);
}

// The peak scan above the start size; without a peak, peak and edge fall
// back to the start.
GridMarks ScanGridPeak(double startSize)
{
    const RangeStatsResult reference = RangeStats(OrderedRange(SLOPE_REFERENCE_FROM * GRID, GRID), grid_slope);
    const double threshold = std::fabs(reference.smallest / SLOPE_THRESHOLD_DIVISOR);
    GridMarks g{};
    g.start = FindCrossing(CrossingMode::Rising, OrderedRange(0, GRID), grid_x, startSize).position;
    const PeakResult found =
        FindPeak(threshold, g.start, GRID, grid_slope, grid_mean, static_cast<int>(PEAK_LIMIT * GRID));
    g.peak = static_cast<int>(found.centre + 0.5);
    g.edge = static_cast<int>(found.leftEdge);
    if (g.edge == 0)
        g.edge = g.start;
    if (g.peak == 0)
    {
        g.peak = g.start;
        g.edge = g.start;
    }
    return g;
}

int WidenEdge(int edge, int start)
{
    for (;;)
    {
        --edge;
        if (edge < 1)
            break;
        const double here = value_at(grid_mean, edge);
        const double below = value_at(grid_mean, edge - 1);
        const double above = value_at(grid_mean, edge + 1);
        const bool falling = here < EDGE_FALL_RATIO * above || below < EDGE_FALL_RATIO * above;
        const bool populated = here > EDGE_MIN_MEAN || below > EDGE_MIN_MEAN;
        const bool aboveStart = value_at(grid_x, edge) > value_at(grid_x, start);
        if (!(falling && populated && aboveStart))
            break;
    }
    return edge + 1;
}

bool IsWeakSmallParticlePeak(int peak)
{
    const double size = value_at(grid_x, peak);
    return small_particle_mode && value_at(grid_mean, peak) < WEAK_PEAK_MEAN &&
           ((last_tip_type == TIP_55UM && size < WEAK_PEAK_TOP_55UM) ||
            (last_tip_type == TIP_40UM && size < WEAK_PEAK_TOP_40UM));
}

int WeakPeakEdge(const GridMarks& g)
{
    const int c =
        FindCrossing(CrossingMode::Both, OrderedRange(g.peak, g.start), grid_slope, WEAK_PEAK_EDGE_SLOPE).position;
    return c > 0 ? c : g.edge;
}

int HigherNeighbour(const GridMarks& g)
{
    if (value_at(grid_x, g.peak) > NEIGHBOUR_SEARCH_ABOVE_START * value_at(grid_x, g.start))
    {
        const int reach = g.peak - NEIGHBOUR_REACH;
        const int low = (reach < g.edge) ? g.edge : ((reach < g.start) ? g.start : reach);
        const RangeStatsResult rs = RangeStats(OrderedRange(low, g.peak + NEIGHBOUR_REACH), grid_mean);
        const double peakMean = value_at(grid_mean, g.peak);
        if (rs.largest > NEIGHBOUR_GAIN * peakMean && value_at(grid_mean, g.edge) < peakMean)
            return rs.posLargest;
    }
    return g.peak;
}

GridMarks FindGridPeak(double startSize)
{
    GridMarks g = ScanGridPeak(startSize);
    g.edge = WidenEdge(g.edge, g.start);
    if (IsWeakSmallParticlePeak(g.peak))
        g.edge = WeakPeakEdge(g);
    g.peak = HigherNeighbour(g);
    return g;
}

int EdgeOfFlatStretch(const BinMarks& b, double startSize)
{
    if (startSize >= bin_diameters[b.peak])
        return b.start;
    const RangeStatsResult rs = RangeStats(OrderedRange(b.edge, b.peak), counts);
    const double largest = rs.largest == 0 ? 1.0 : rs.largest;
    if (rs.smallest / largest > FLAT_COUNT_RATIO && b.edge - b.start > 0.5)
    {
        const int c = rising_bin_search(FLAT_EDGE_SIZE * bin_diameters[b.peak], b.start);
        return c > 0 ? c : b.edge;
    }
    if (EDGE_MIN_SPREAD * bin_diameters[b.start] > bin_diameters[b.edge])
        return b.start;
    return b.edge;
}

BinMarks MapToBins(const GridMarks& g, double startSize)
{
    BinMarks b{};
    b.peak = clamp_bin(rising_bin_search(value_at(grid_x, g.peak)) + 1);
    if (value_at(counts, b.peak + 1) > counts[b.peak])
        b.peak = clamp_bin(b.peak + 1);
    b.start = std::max(0, rising_bin_search(startSize) - 1);
    b.edge = clamp_bin(rising_bin_search(value_at(grid_x, g.edge)));
    b.edge = EdgeOfFlatStretch(b, startSize);
    return b;
}

bool HasDistinctPeak(const BinMarks& b)
{
    return bin_diameters[b.peak] >= DISTINCT_PEAK_RATIO * bin_diameters[b.start];
}

int EdgeAwayFromPeak(const BinMarks& b)
{
    if (bin_diameters[b.edge] > EDGE_NEAR_PEAK * bin_diameters[b.peak])
    {
        const int retreat = rising_bin_search(EDGE_RETREAT_SIZE * bin_diameters[b.peak]);
        if (EDGE_COUNT_MARGIN * counts[b.edge] > counts[retreat])
            return retreat;
        if (b.start > b.edge || std::abs(b.peak - b.edge) < 1)
            return b.start;
    }
    return b.edge;
}

int FitLeftEnd(const BinMarks& b)
{
    const double peakCount = counts[b.peak];
    if (counts[b.edge] < LEFT_END_FRACTION * peakCount && peakCount > LEFT_END_MIN_PEAK_COUNT)
    {
        const int c =
            FindCrossing(CrossingMode::Both, OrderedRange(b.peak, b.edge), counts, LEFT_END_FRACTION * peakCount)
                .position;
        if (c > 0)
            return c;
    }
    return b.edge;
}

// A mirrored end beyond bin 1198 is not found by the search and ends up at
// the top bin.
int FitRightEnd(const BinMarks& b, int left)
{
    const double peakSize = bin_diameters[b.peak];
    int right =
        FindCrossing(CrossingMode::Both, OrderedRange(b.peak, LAST), counts, RIGHT_END_FRACTION * counts[b.peak])
            .position;
    if (!(right > 0 && bin_diameters[right] > RIGHT_END_MIN_SIZE * peakSize &&
          bin_diameters[right] < RIGHT_END_MAX_SIZE * peakSize))
    {
        const double mirrored = std::max(MIRRORED_END_MIN_SIZE * peakSize, 2 * peakSize - bin_diameters[left]);
        if (bin_diameters[LAST] < mirrored)
            right = LAST;
        else
            right = rising_bin_search(mirrored, b.peak);
    }
    if (right == 0 || right > LAST || b.peak - b.edge < 1)
        right = LAST;
    return right;
}

// The fit over the bins of a walk, started from the peak bin's count (or its
// larger neighbour's when it is empty) and diameter.
void FitFromPeak(int peak, const Walk& bins)
{
    result.gaussFitAmplitude = counts[peak];
    if (result.gaussFitAmplitude == 0)
        result.gaussFitAmplitude = std::max(value_at(counts, peak - 1), value_at(counts, peak + 1));
    result.gaussFitLocation = bin_diameters[peak];
    FitRange(bin_diameters, counts, bins, result.gaussFitAmplitude, result.gaussFitLocation, result.gaussFitWidth);
}

void FitAroundPeak(BinMarks& b)
{
    b.edge = EdgeAwayFromPeak(b);
    const int left = FitLeftEnd(b);
    const int right = FitRightEnd(b, left);
    FitFromPeak(b.peak, OrderedRange(left, right + 1));
    result.fitRangeStart = left;
    result.fitRangeEnd = right;
}

// Fits from the edge to the top of the axis. The range is reported from the
// start bin.
void FitWithoutPeak(BinMarks& b)
{
    const int c = rising_bin_search(NO_PEAK_CENTRE_SIZE * bin_diameters[b.peak]);
    b.peak = c > 0 ? c : b.start;
    FitFromPeak(b.peak, OrderedRange(b.edge, N));
    result.fitRangeStart = b.start;
    result.fitRangeEnd = LAST;
}

void EvaluateFittedCurve()
{
    for (int i = 0; i < N; ++i)
        fitted_curve[i] =
            GaussEval(bin_diameters[i], result.gaussFitAmplitude, result.gaussFitLocation, result.gaussFitWidth);
}

// The coincidence weight of every bin; false when the bin of the fit's
// centre has no volume to weight against.
bool WeighCoincidence(int centreBin, int peakBin, double plateau)
{
    const double peakVolume = bin_volumes[centreBin];
    const double doubletWidth = DOUBLET_WIDTH * peakVolume;
    const double tripletWidth = TRIPLET_WIDTH * peakVolume;
    if (doubletWidth == 0 || tripletWidth == 0)
        return false;
    for (int i = 0; i < N; ++i)
    {
        const double v = bin_volumes[i];
        const double doublet = (v - DOUBLET_VOLUME * peakVolume) / doubletWidth;
        const double triplet = (v - TRIPLET_VOLUME * peakVolume) / tripletWidth;
        coincidence_weight[i] = 1 + std::exp(-(doublet * doublet)) + TRIPLET_HEIGHT * std::exp(-(triplet * triplet));
    }
    // Nothing below the population is a coincidence.
    for (int i = 0; i < centreBin; ++i)
        coincidence_weight[i] = 1;
    // Far above the peak the bumps die away; there the weight stays at the
    // plateau instead of falling back to 1.
    const int plateauFrom =
        FindCrossing(CrossingMode::Rising, OrderedRange(LAST, peakBin), coincidence_weight, plateau).position;
    if (plateauFrom > 0)
        for (int i = plateauFrom; i < N; ++i)
            coincidence_weight[i] = plateau;
    return true;
}

// The counts with and without the weight; the bins below the population
// (noise) take the fitted curve's value instead.
void ReplaceLowBins(const BinMarks& b, int centreBin)
{
    for (int i = 0; i < N; ++i)
    {
        weighted_counts[i] = counts[i] * coincidence_weight[i];
        raw_counts[i] = counts[i];
    }
    const int lastReplaced = std::min(LAST, b.start > centreBin ? b.start : b.edge);
    for (int i = 0; i <= lastReplaced; ++i)
    {
        weighted_counts[i] = fitted_curve[i];
        raw_counts[i] = fitted_curve[i];
    }
}

void SumCounts()
{
    double rawSum = 0;
    double weightedSum = 0;
    for (int i = 0; i < N; ++i)
    {
        rawSum += raw_counts[i];
        weightedSum += weighted_counts[i];
    }
    result.rawCount = rawSum;
    result.correctedCount = weightedSum;
    result.rawCoincidence = per_volume(rawSum);
    result.correctedCoincidence = per_volume(weightedSum);
}

int CheckFit(const BinMarks& b)
{
    double curveSum = 0;
    double countSum = 0;
    for (int i = 0; i < N; ++i)
    {
        residual[i] = counts[i] - fitted_curve[i];
        curveSum += fitted_curve[i];
        countSum += counts[i];
    }
    const double meanResidual = RangeStats(OrderedRange(result.fitRangeStart, result.fitRangeEnd), residual).mean;
    return fit_error_code(result.gaussFitLocation, bin_diameters[b.start], meanResidual, result.gaussFitAmplitude,
                          result.gaussFitWidth, curveSum, countSum);
}

// The MVI: the weighted count of the population over the coincidence-
// corrected count of everything above the noise.
void ComputeMvi(double minRangeCount)
{
    const double cNoise = concentration_above_noise();
    const double cRaw = CorrectCount(result.rawCoincidence);
    // A denominator below the minimum-range count (very few counts) is 0,
    // and a 0 becomes 1, like any other empty denominator.
    uint32_t denominator =
        clamp_to_u32(sample_volume * cNoise * (result.correctedCoincidence / cRaw) - minRangeCount);
    if (denominator == 0)
        denominator = 1;
    result.mvi = std::min(MVI_MAX, MVI_MAX * result.correctedCount / denominator);
    result.mviAdjusted = result.mvi;
}

// Finds the population on the grid, carries it over to the bins, fits it,
// weights the counts for coincidence and decides whether the fit stands.
void FitHistogram()
{
    const TipSettings tip = SettingsForTip();
    BuildGrid();
    const GridMarks grid = FindGridPeak(tip.startSize);
    BinMarks bins = MapToBins(grid, tip.startSize);
    if (HasDistinctPeak(bins))
        FitAroundPeak(bins);
    else
        FitWithoutPeak(bins);
    result.pmaxloc = bins.peak;
    result.pmin = bins.edge;

    const int centreBin = rising_bin_search(result.gaussFitLocation);
    result.peakLocation = centreBin;
    EvaluateFittedCurve();
    if (!WeighCoincidence(centreBin, bins.peak, tip.weightPlateau))
    {
        result.errorCode = FIT_ERR_NO_PEAK_VOLUME;
        return;
    }
    ReplaceLowBins(bins, centreBin);
    SumCounts();

    result.errorCode = CheckFit(bins);
    if (result.errorCode != 0)
        return;
    result.fitFound = 1;
    ComputeMvi(tip.minRangeCount);
}
}

void RunCurveFit(int scaleMax, const std::vector<double>& countsIn, const std::vector<double>& /*diameters*/,
                 FitSummary& summary)
{
    result = CurveFitResult{};

    // The module's own axis, volumes summed up bin by bin.
    const double minVolume = DiameterToVolume(GetScaleMin());
    const double binVolume = (DiameterToVolume(scaleMax) - minVolume) / N;
    double v = minVolume;
    for (int i = 0; i < N; ++i)
    {
        bin_volumes[i] = v;
        bin_diameters[i] = VolumeToDiameter(v);
        v += binVolume;
    }

    uint32_t total = 0;
    for (int i = 0; i < N; ++i)
    {
        counts[i] = i < static_cast<int>(countsIn.size()) ? countsIn[i] : 0.0;
        total = clamp_to_u32(total + counts[i]);
    }

    // An axis without width has no diameters to fit against.
    const bool axisUsable = std::isfinite(binVolume) && binVolume > 0;
    if (total == 0 || !axisUsable)
    {
        result.gaussFitWidth = EMPTY_FIT_WIDTH;
        total_concentration = 0;
    }
    else
    {
        FitHistogram();
        // Every test gets its own total, fit or not, so that a test without
        // a fit never shows the previous test's concentration.
        total_concentration = concentration_above_noise();
    }

    summary.rawCount = clamp_to_u32(result.rawCount);
    summary.correctedCount = clamp_to_u32(result.correctedCount);
    summary.correctedCoincidence = result.correctedCoincidence;
    summary.mviAdjusted = result.mviAdjusted;
    summary.noFit = 1 - result.fitFound;
    summary.gaussFitAmplitude = result.gaussFitAmplitude;
    summary.gaussFitLocation = result.gaussFitLocation;
    summary.gaussFitWidth = result.gaussFitWidth;
}

double curve_fit_total_concentration()
{
    return total_concentration;
}

const CurveFitResult& curve_fit_result()
{
    return result;
}

int fit_error_code(double mu, double startDiameter, double meanResidual, double A, double sigma, double curveSum,
                   double countSum)
{
    // Each check is written as "not acceptable" so that NaN fails it.
    int code = 0;
    if (!(mu >= CENTRE_MIN_RATIO * startDiameter))
        code += FIT_ERR_CENTRE_BELOW_START;
    if (!(std::fabs(meanResidual) <= A / RESIDUAL_MAX_DIVISOR))
        code += FIT_ERR_RESIDUAL;
    if (!(sigma <= MAX_WIDTH))
        code += FIT_ERR_TOO_WIDE;
    if (!(A >= 0))
        code += FIT_ERR_NEGATIVE_AMPLITUDE;
    if (!(curveSum <= CURVE_SUM_MAX_RATIO * countSum))
        code += FIT_ERR_CURVE_TOO_LARGE;
    const double all[] = {mu, startDiameter, meanResidual, A, sigma, curveSum, countSum};
    for (double v : all)
        if (!std::isfinite(v))
        {
            code += FIT_ERR_NOT_FINITE;
            break;
        }
    return code;
}

double GaussianValue(double x, double A, double mu, double sigma)
{
    if (sigma == 0)
        return 0;
    const double u = (x - mu) / sigma;
    return A * std::exp(-(u * u));
}
