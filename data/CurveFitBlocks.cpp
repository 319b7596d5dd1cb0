/*
 * Implements the numeric pieces of the peak search and fit. Walks over bin positions feed range
 * statistics and threshold crossings. A five-point in-place smoother serves both rebinning onto a
 * coarse grid and the slope taken from it. FindPeak scans a slope sequence downward and checks
 * each candidate's height against a grid-mean sequence. GaussFit refines a Gaussian by
 * Gauss-Newton steps solved with a 3x3 Gauss-Jordan routine, and FitRange feeds it a walk's
 * window. Every function works only on arrays the caller passes in.
 */
#include "CurveFitBlocks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace
{
// Reads a sequence position; anything outside the sequence reads as 0.
double at(const double* seq, int pos)
{
    return (pos >= 0 && pos < NUM_BINS) ? seq[pos] : 0.0;
}

// NaN maps to 0, and values are clamped to ±INT_MAX/2 so OrderedRange's ia+ib+1 and a walk's
// high-low cannot overflow. Other values truncate toward zero: 3.7 gives 3 and -2.5 gives -2.
int truncate_position(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX / 2))
        return INT_MAX / 2;
    if (v <= static_cast<double>(INT_MIN / 2))
        return INT_MIN / 2;
    return static_cast<int>(v);
}

void give_up(double& A, double& mu, double& sigma)
{
    A = 0;
    mu = 0;
    sigma = 1;
}
}

// Example a=5, b=2 gives Walk{3,6,8,true}. Count is 3, and At(k)=8-(3+k) visits 5, 4, 3.
Walk OrderedRange(double a, double b)
{
    const int ia = truncate_position(a);
    const int ib = truncate_position(b);
    if (ib >= ia)
        return Walk{ia, ib, 0, false};
    return Walk{ib + 1, ia + 1, ia + ib + 1, true};
}

RangeStatsResult RangeStats(const Walk& walk, const double* seq)
{
    const int count = walk.Count();
    if (count == 0)
    {
        const double v = at(seq, walk.low);
        return RangeStatsResult{v, v, v, walk.low, walk.low};
    }

    const int start = walk.At(0);
    // The ±1e6 starting values are replaced by any ordinary value. Both positions start at the
    // walk's first step, so if no value passes a sentinel that step is reported. Ties keep the
    // earlier position because the comparisons are strict.
    RangeStatsResult r{-1000000.0, 1000000.0, 0.0, start, start};
    double sum = 0;
    for (int k = 0; k < count; ++k)
    {
        const int pos = walk.At(k);
        const double v = at(seq, pos);
        if (v > r.largest)
        {
            r.largest = v;
            r.posLargest = pos;
        }
        if (v < r.smallest)
        {
            r.smallest = v;
            r.posSmallest = pos;
        }
        sum += v;
    }
    r.mean = sum / count;
    return r;
}

CrossingResult FindCrossing(CrossingMode mode, const Walk& walk, const double* seq, double threshold)
{
    const double t = threshold;
    const int count = walk.Count();
    // Each consecutive pair is tested, starting from k=1. Each condition is split in two so that
    // touching the threshold at one end counts, while a pair with both values equal to it does
    // not.
    for (int k = 1; k < count; ++k)
    {
        const int prevPos = walk.At(k - 1);
        const int pos = walk.At(k);
        const double q = at(seq, prevPos);
        const double v = at(seq, pos);
        bool match = false;
        if (mode != CrossingMode::Falling)
            match = (v >= t && t > q) || (v > t && t >= q);
        if (!match && mode != CrossingMode::Rising)
            match = (v <= t && t < q) || (v < t && t <= q);
        if (match)
            return CrossingResult{true, std::fabs(q - t) < std::fabs(v - t) ? prevPos : pos};
    }
    return CrossingResult{false, 0};
}

void Smooth5(int passes, double* seq, int n)
{
    if (n > NUM_BINS)
        n = NUM_BINS;
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int i = 0; i < n; ++i)
        {
            // The left neighbours come in one position later than the right
            // ones (i >= 3 and i >= 2); the values left of i are this pass's.
            double sum = seq[i];
            int used = 1;
            if (i >= 3)
            {
                sum += seq[i - 2];
                ++used;
            }
            if (i >= 2)
            {
                sum += seq[i - 1];
                ++used;
            }
            if (i <= n - 2)
            {
                sum += seq[i + 1];
                ++used;
            }
            if (i <= n - 3)
            {
                sum += seq[i + 2];
                ++used;
            }
            // used is between 1 and 5. With n=1 the single value is left as it is, and n<=0
            // changes nothing.
            seq[i] = sum / used;
        }
    }
}

void RebinToGrid(const double* x, const double* y, double* gridMean, double* gridX, int nbins)
{
    if (nbins > NUM_BINS)
        nbins = NUM_BINS;
    // With fewer than 10 bins the outputs are left untouched.
    if (nbins < 10)
        return;
    const int m = nbins / 10;

    const double x0 = x[0];
    const double span = x[nbins - 1] - x0;
    if (!std::isfinite(span) || !(span > 0))
    {
        for (int k = 0; k < m; ++k)
        {
            gridMean[k] = 0;
            gridX[k] = 0;
        }
        return;
    }
    // s is grid points per unit of diameter. With m=120 and span 1200, s=0.1.
    const double s = m / span;

    double sums[GRID_POINTS] = {};
    int binsIn[GRID_POINTS] = {};
    for (int i = 0; i < nbins; ++i)
    {
        // Adding 0.5 rounds to the nearest point. With x0=0 and s=0.1, x=14.9 gives kd=1.99 and
        // point 1, while x=15 gives point 2. The last bin gives kd=m+0.5 and is dropped.
        const double kd = (x[i] - x0) * s + 0.5;
        // Truncation toward zero: anything above -1 and below m is a point.
        if (!(kd > -1.0 && kd < m))
            continue;
        const int k = static_cast<int>(kd);
        ++binsIn[k];
        sums[k] += y[i];
    }

    // Going down from the top, an empty point copies its filled right neighbour. An empty last
    // point is 0.
    for (int k = m - 1; k >= 0; --k)
    {
        gridX[k] = x0 + k / s;
        if (binsIn[k] > 0)
            gridMean[k] = sums[k] / binsIn[k];
        else
            gridMean[k] = (k == m - 1) ? 0.0 : gridMean[k + 1];
    }
    Smooth5(1, gridMean, m);
}

void SmoothedDerivative(const double* v, double* slope, int n)
{
    if (n > NUM_BINS)
        n = NUM_BINS;
    // With fewer than two values no difference exists, and slope is left untouched.
    if (n < 2)
        return;
    for (int k = 0; k < n - 1; ++k)
        slope[k] = v[k + 1] - v[k];
    // Repeating the last difference keeps slope the same length as v.
    slope[n - 1] = slope[n - 2];
    Smooth5(3, slope, n);
}

PeakResult FindPeak(double threshold, int lo, int hi, const double* slope, const double* gridMean, int limit)
{
    const double t = std::fabs(threshold);
    PeakResult result{0, 0, false};
    // The scan decrements before testing, so the first position examined is hi-1.
    int i = hi;
    int j = hi;   // left end of the previous candidate

    for (;;)
    {
        // Scan down for a place where the slope, going down, turns up steeply
        // while the curve still falls; the bottom of the range is taken as is.
        for (;;)
        {
            --i;
            if (i < lo + 1)
                break;
            const double di = at(slope, i);
            const double dNext = at(slope, i + 1);
            // A candidate needs three things: the slope at i exceeds the one to its right by more
            // than 5%, it is at or below -t/2, and it lies at least 4 positions below the previous
            // candidate's left end.
            if (di > dNext + std::fabs(0.05 * dNext) && di <= -t / 2 && j - i >= 4)
                break;
        }

        const int a = i + 1;
        // Moves left while the slope to the left is not clearly lower (within 10%). It stops where
        // the rise in slope ends.
        while (i > 0 && at(slope, i - 1) + std::fabs(0.1 * at(slope, i - 1)) >= at(slope, i))
            --i;
        const int b = i + 1;
        // The centre is the midpoint of the stretch. For a=50 and b=40 it is 45.
        result.centre = (a + b) / 2.0;

        // The slope must fall by more than t-0.01 from the left end b to the right end a, and the
        // centre must lie within lo..limit.
        const bool rejected = result.centre > limit || result.centre < lo || at(slope, b) - at(slope, a) <= t - 0.01;
        if (!rejected)
        {
            result.leftEdge = b;
            // The grid mean is read at the truncated centre. If that fails, the mean over
            // centre±5, clipped to lo..hi, must exceed 0.6.
            bool accept = at(gridMean, static_cast<int>(result.centre)) > 2;
            if (!accept)
            {
                const double from = std::max(static_cast<double>(lo), result.centre - 5);
                const double to = std::min(static_cast<double>(hi), result.centre + 5);
                accept = RangeStats(OrderedRange(from, to), gridMean).mean > 0.6;
            }
            if (accept)
            {
                result.found = true;
                return result;
            }
            result.centre = 0;
            result.leftEdge = 0;
        }

        // This stores the candidate's left end for the 4-position spacing rule.
        j = b;
        const int before = i;
        --i;
        // The loop stops once the scan has passed lo, and found stays false.
        if (!(before > lo))
            break;
    }
    return result;
}

bool SolveGaussJordan3(double m[3][3], double rhs[3], double x[3])
{
    // Rows and columns are permuted through index arrays; stage s uses the
    // row rowOf[s] and the column colOf[s].
    int rowOf[3] = {0, 1, 2};
    int colOf[3] = {0, 1, 2};

    for (int s = 0; s < 3; ++s)
    {
        int pr = -1;
        int pc = -1;
        double big = 0;
        for (int r = s; r < 3; ++r)
        {
            for (int c = s; c < 3; ++c)
            {
                const double mag = std::fabs(m[rowOf[r]][colOf[c]]);
                // pr<0 forces a first choice even when every magnitude is 0 or NaN. The check
                // below then rejects that pivot.
                if (pr < 0 || mag > big)
                {
                    big = mag;
                    pr = r;
                    pc = c;
                }
            }
        }
        std::swap(rowOf[s], rowOf[pr]);
        std::swap(colOf[s], colOf[pc]);

        const int row = rowOf[s];
        const int col = colOf[s];
        const double pivot = m[row][col];
        // A zero pivot is a singular system; a NaN or infinite one cannot
        // give a usable step either.
        if (pivot == 0 || !std::isfinite(pivot))
            return false;

        const double inv = 1.0 / pivot;
        for (int c = 0; c < 3; ++c)
            m[row][c] *= inv;
        rhs[row] *= inv;
        for (int r = 0; r < 3; ++r)
        {
            if (r == row)
                continue;
            const double factor = m[r][col];
            if (factor == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                m[r][c] -= factor * m[row][c];
            rhs[r] -= factor * rhs[row];
        }
    }

    // Row rowOf[s] was reduced to a 1 in column colOf[s], so its right-hand side is that unknown.
    for (int s = 0; s < 3; ++s)
        x[colOf[s]] = rhs[rowOf[s]];
    return true;
}

void GaussFit(int n, const double* x, const double* y, double& A, double& mu, double& sigma)
{
    if (n > NUM_BINS)
        n = NUM_BINS;
    if (n < 2)
    {
        give_up(A, mu, sigma);
        return;
    }

    // Ties keep the first position.
    int minPos = 0;
    int maxPos = 0;
    for (int i = 1; i < n; ++i)
    {
        if (y[i] < y[minPos])
            minPos = i;
        if (y[i] > y[maxPos])
            maxPos = i;
    }
    const double yMin = y[minPos];
    const double yMax = y[maxPos];

    // A step is limited to yMax in amplitude, the last x in centre, and half the last x in width.
    // Convergence tolerances are a thousandth of the value range, and half that for σ.
    const double limitA = yMax;
    const double limitMu = x[n - 1];
    const double limitSigma = x[n - 1] / 2;
    const double tolA = (yMax - yMin) / 1000;
    const double tolMu = (x[n - 1] - x[0]) / 1000;
    const double tolSigma = (x[n - 1] - x[0]) / 2000;

    double sumX = 0;
    double sumX2 = 0;
    for (int i = 0; i < n; ++i)
    {
        sumX += x[i];
        sumX2 += x[i] * x[i];
    }
    // σ starts at half the sample standard deviation of x alone. For x=0..4: (30-100/5)/4=2.5,
    // √2.5≈1.58, so σ starts at 0.79.
    sigma = std::sqrt((sumX2 - sumX * sumX / n) / (n - 1)) / 2;
    // Rounding can leave a tiny negative variance for equal diameters: NaN.
    if (!(sigma > 0) || !std::isfinite(sigma))
    {
        give_up(A, mu, sigma);
        return;
    }

    // There are at most ten iterations. If they run out, the last estimate is kept.
    for (int iteration = 0; iteration < 10; ++iteration)
    {
        double m[3][3] = {};
        double rhs[3] = {};
        for (int i = 0; i < n; ++i)
        {
            const double u = (x[i] - mu) / sigma;
            const double e = std::exp(-0.5 * u * u);
            const double f = A * e;
            // These are the partial derivatives of A·e^(-u²/2) in A, μ and σ. m and rhs then build
            // the normal equations JᵀJ·step = Jᵀr.
            const double grad[3] = {e, A * e * u / sigma, A * e * u * u / sigma};
            const double residual = y[i] - f;
            for (int r = 0; r < 3; ++r)
            {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += grad[r] * grad[c];
                rhs[r] += residual * grad[r];
            }
        }

        double step[3];
        if (!SolveGaussJordan3(m, rhs, step))
        {
            give_up(A, mu, sigma);
            return;
        }
        // Written so that a NaN step counts as beyond its limit.
        if (!(std::fabs(step[0]) <= limitA) || !(std::fabs(step[1]) <= limitMu) ||
            !(std::fabs(step[2]) <= limitSigma))
        {
            give_up(A, mu, sigma);
            return;
        }
        A += step[0];
        mu += step[1];
        sigma += step[2];
        if (std::fabs(step[0]) < tolA && std::fabs(step[1]) < tolMu && std::fabs(step[2]) < tolSigma)
            return;
    }
}

void FitRange(const double* x, const double* y, const Walk& walk, double& A, double& mu, double& sigma)
{
    // The walk is clipped to 0..NUM_BINS and offset pointers are passed, so a backward walk fits
    // the same positions as a forward one. An empty window gives n=0 and the give-up result.
    int low = walk.low < 0 ? 0 : walk.low;
    int high = walk.high > NUM_BINS ? NUM_BINS : walk.high;
    if (high < low)
        high = low;
    GaussFit(high - low, x + low, y + low, A, mu, sigma);
}

double GaussEval(double x, double A, double mu, double sigma)
{
    if (sigma == 0)
        return 0;
    // The exponent here is -u² rather than GaussFit's -½u², so u=1 gives A·e⁻¹≈0.368A.
    const double u = (x - mu) / sigma;
    return A * std::exp(-(u * u));
}
