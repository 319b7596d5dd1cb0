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

void fit_histogram()
{
    // 1. Start values by tip.
    const int start_noise = clamp_bin(noise_bin);
    double startSize;
    double minRangeCount = 0;
    double plateau = 1.0;
    switch (last_tip_type)
    {
    case TIP_55UM:
        startSize = small_particle_mode ? 3.75 : bin_diameters[start_noise];
        minRangeCount = 20;
        plateau = 1.5;
        break;
    case TIP_40UM:
        startSize = small_particle_mode ? 2.9 : bin_diameters[start_noise];
        minRangeCount = 20;
        plateau = 1.5;
        break;
    case TIP_ECC:
        startSize = 2.5;
        break;
    default:
        startSize = bin_diameters[0] + 1;
        break;
    }

    // 2.-3. The coarse grid and its slope.
    RebinToGrid(bin_diameters, counts, grid_mean, grid_x, N);
    if (bin_diameters[LAST] < 11)
        Smooth5(2, grid_mean, GRID);
    else if (bin_diameters[LAST] < 20)
        Smooth5(1, grid_mean, GRID);
    SmoothedDerivative(grid_mean, grid_slope, GRID);

    // 4.-6. Peak on the grid.
    const double t = std::fabs(RangeStats(OrderedRange(0.3 * GRID, GRID), grid_slope).smallest / 6.6);
    const int S = FindCrossing(CrossingMode::Rising, OrderedRange(0, GRID), grid_x, startSize).position;
    const PeakResult peak = FindPeak(t, S, GRID, grid_slope, grid_mean, static_cast<int>(0.9 * GRID));
    int P = static_cast<int>(peak.centre + 0.5);
    int E = static_cast<int>(peak.leftEdge);
    if (E == 0)
        E = S;
    if (P == 0)
    {
        P = S;
        E = S;
    }

    // 7. Widen the edge down the falling left flank.
    for (;;)
    {
        --E;
        if (E < 1)
            break;
        const double here = value_at(grid_mean, E);
        const double below = value_at(grid_mean, E - 1);
        const double above = value_at(grid_mean, E + 1);
        const bool falling = here < 0.95 * above || below < 0.95 * above;
        const bool populated = here > 10 || below > 10;
        const bool aboveStart = value_at(grid_x, E) > value_at(grid_x, S);
        if (!(falling && populated && aboveStart))
            break;
    }
    ++E;

    // 8. A weak small-particle peak: the edge is where the slope crosses -20.
    if (small_particle_mode && value_at(grid_mean, P) < 30 &&
        ((last_tip_type == TIP_55UM && value_at(grid_x, P) < 6) ||
         (last_tip_type == TIP_40UM && value_at(grid_x, P) < 5)))
    {
        const int c = FindCrossing(CrossingMode::Both, OrderedRange(P, S), grid_slope, -20).position;
        if (c > 0)
            E = c;
    }

    // 9. A higher maximum right next to the peak.
    if (value_at(grid_x, P) > 1.15 * value_at(grid_x, S))
    {
        const int low = (P - 4 < E) ? E : ((P - 4 < S) ? S : P - 4);
        const RangeStatsResult rs = RangeStats(OrderedRange(low, P + 4), grid_mean);
        if (rs.largest > 1.02 * value_at(grid_mean, P) && value_at(grid_mean, E) < value_at(grid_mean, P))
            P = rs.posLargest;
    }

    // 10. From the grid to bins.
    int K = clamp_bin(rising_bin_search(value_at(grid_x, P)) + 1);
    if (value_at(counts, K + 1) > counts[K])
        K = clamp_bin(K + 1);
    const int B = std::max(0, rising_bin_search(startSize) - 1);
    int F = clamp_bin(rising_bin_search(value_at(grid_x, E)));

    // 11. A flat stretch between edge and peak.
    if (startSize >= bin_diameters[K])
    {
        F = B;
    }
    else
    {
        const RangeStatsResult rs = RangeStats(OrderedRange(F, K), counts);
        const double M = rs.largest == 0 ? 1.0 : rs.largest;
        if (rs.smallest / M > 0.85 && F - B > 0.5)
        {
            const int c = rising_bin_search(0.85 * bin_diameters[K], B);
            if (c > 0)
                F = c;
        }
        else if (1.05 * bin_diameters[B] > bin_diameters[F])
        {
            F = B;
        }
    }

    int L;
    int R;
    if (bin_diameters[K] >= 1.02 * bin_diameters[B])
    {
        // 13. The edge too close to the peak.
        if (bin_diameters[F] > 0.92 * bin_diameters[K])
        {
            const int G = rising_bin_search(0.9 * bin_diameters[K]);
            if (1.05 * counts[F] > counts[G])
                F = G;
            else if (B > F || std::abs(K - F) < 1)
                F = B;
        }

        // 14. Left end of the fit.
        L = F;
        if (counts[F] < 0.1 * counts[K] && counts[K] > 30)
        {
            const int c = FindCrossing(CrossingMode::Both, OrderedRange(K, F), counts, 0.1 * counts[K]).position;
            if (c > 0)
                L = c;
        }

        // 15.-16. Right end of the fit. A mirrored end beyond bin 1198 is
        // not found by the search and ends up at bin 1199 below.
        const double dK = bin_diameters[K];
        R = FindCrossing(CrossingMode::Both, OrderedRange(K, LAST), counts, 0.6 * counts[K]).position;
        if (!(R > 0 && bin_diameters[R] > 1.1 * dK && bin_diameters[R] < 1.6 * dK))
        {
            const double D = std::max(1.15 * dK, 2 * dK - bin_diameters[L]);
            if (bin_diameters[LAST] < D)
                R = LAST;
            else
                R = rising_bin_search(D, K);
        }
        if (R == 0 || R > LAST || K - F < 1)
            R = LAST;

        // 17.-18. The fit.
        result.gaussFitAmplitude = counts[K];
        if (result.gaussFitAmplitude == 0)
            result.gaussFitAmplitude = std::max(value_at(counts, K - 1), value_at(counts, K + 1));
        result.gaussFitLocation = bin_diameters[K];
        FitRange(bin_diameters, counts, OrderedRange(L, R + 1), result.gaussFitAmplitude, result.gaussFitLocation,
                 result.gaussFitWidth);
        result.fitRangeStart = L;
        result.fitRangeEnd = R;
    }
    else
    {
        // 19. No distinct peak: fit from the edge to the top of the axis.
        const int c = rising_bin_search(1.1 * bin_diameters[K]);
        K = c > 0 ? c : B;
        R = LAST;
        result.gaussFitAmplitude = counts[K];
        if (result.gaussFitAmplitude == 0)
            result.gaussFitAmplitude = std::max(value_at(counts, K - 1), value_at(counts, K + 1));
        result.gaussFitLocation = bin_diameters[K];
        FitRange(bin_diameters, counts, OrderedRange(F, N), result.gaussFitAmplitude, result.gaussFitLocation,
                 result.gaussFitWidth);
        result.fitRangeStart = B;
        result.fitRangeEnd = LAST;
    }

    // 20. Record and weight.
    const double A = result.gaussFitAmplitude;
    const double mu = result.gaussFitLocation;
    const double sigma = result.gaussFitWidth;
    result.pmaxloc = K;
    result.pmin = F;

    const int Q = rising_bin_search(mu);
    for (int i = 0; i < N; ++i)
        fitted_curve[i] = GaussEval(bin_diameters[i], A, mu, sigma);

    const double Vp = bin_volumes[Q];
    if (0.4 * Vp == 0 || 0.6 * Vp == 0)
    {
        result.fitFound = 0;
        result.peakLocation = Q;
        result.errorCode = FIT_ERR_NO_PEAK_VOLUME;
        return;
    }

    for (int i = 0; i < N; ++i)
    {
        const double v = bin_volumes[i];
        const double two = (v - 2 * Vp) / (0.4 * Vp);
        const double three = (v - 3 * Vp) / (0.6 * Vp);
        coincidence_weight[i] = 1 + std::exp(-(two * two)) + 2 * std::exp(-(three * three));
    }
    for (int i = 0; i < Q; ++i)
        coincidence_weight[i] = 1;
    const int plateauFrom =
        FindCrossing(CrossingMode::Rising, OrderedRange(LAST, K), coincidence_weight, plateau).position;
    if (plateauFrom > 0)
        for (int i = plateauFrom; i < N; ++i)
            coincidence_weight[i] = plateau;

    for (int i = 0; i < N; ++i)
    {
        weighted_counts[i] = counts[i] * coincidence_weight[i];
        raw_counts[i] = counts[i];
    }
    const int lastReplaced = std::min(LAST, B > Q ? B : F);
    for (int i = 0; i <= lastReplaced; ++i)
    {
        weighted_counts[i] = fitted_curve[i];
        raw_counts[i] = fitted_curve[i];
    }

    // 21. Sums.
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

    // 22. Checks.
    double curveSum = 0;
    double countSum = 0;
    for (int i = 0; i < N; ++i)
    {
        residual[i] = counts[i] - fitted_curve[i];
        curveSum += fitted_curve[i];
        countSum += counts[i];
    }
    const double meanResidual = RangeStats(OrderedRange(result.fitRangeStart, result.fitRangeEnd), residual).mean;
    result.errorCode = fit_error_code(mu, bin_diameters[B], meanResidual, A, sigma, curveSum, countSum);
    result.peakLocation = Q;
    if (result.errorCode != 0)
    {
        result.fitFound = 0;
        return;
    }

    // 23. Accepted: the MVI.
    result.fitFound = 1;
    const double cNoise = concentration_above_noise();
    total_concentration = cNoise;
    const double cRaw = CorrectCount(result.rawCoincidence);
    // A denominator below the minimum-range count (very few counts) is 0,
    // and a 0 becomes 1, like any other empty denominator.
    uint32_t denominator =
        clamp_to_u32(sample_volume * cNoise * (result.correctedCoincidence / cRaw) - minRangeCount);
    if (denominator == 0)
        denominator = 1;
    result.mvi = std::min(100.0, 100 * result.correctedCount / denominator);
    result.mviAdjusted = result.mvi;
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
        result.gaussFitWidth = 0.6;
        total_concentration = 0;
    }
    else
    {
        fit_histogram();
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
    if (!(mu >= 0.8 * startDiameter))
        code += FIT_ERR_CENTRE_BELOW_START;
    if (!(std::fabs(meanResidual) <= A / 5))
        code += FIT_ERR_RESIDUAL;
    if (!(sigma <= 10))
        code += FIT_ERR_TOO_WIDE;
    if (!(A >= 0))
        code += FIT_ERR_NEGATIVE_AMPLITUDE;
    if (!(curveSum <= 1.25 * countSum))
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
