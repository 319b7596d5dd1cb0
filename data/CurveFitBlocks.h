#pragma once

// Numerical pieces of the peak search and Gaussian fit: walks over a
// sequence, statistics and threshold crossings along a walk, a five-point
// smoother, the 120-point grid with its smoothed slope, the peak scan and the
// Gauss-Newton fit of a Gaussian with its 3x3 solver.
//
// A sequence is an array with room for one double per bin of the size axis
// (NUM_BINS). The functions never read or write outside positions
// 0..NUM_BINS-1: a position outside reads as 0. Nothing here allocates or
// keeps state.

#include "quor_defs.h"

constexpr int GRID_POINTS = NUM_BINS / 10;   // 120

// A walk from a toward b (both truncated toward zero): a, a+1, ..., b-1 when
// b >= a; a, a-1, ..., b+1 when b < a. b itself is never visited.
// The visited positions are low..high-1; reflect is 0 for a forward walk and
// a+b+1 for a backward one, whose k-th step visits reflect - (low + k).
struct Walk
{
    int low;
    int high;
    int reflect;
    bool backward;

    int Count() const { return high > low ? high - low : 0; }
    // Position of step k (0 <= k < Count()).
    int At(int k) const { return backward ? reflect - (low + k) : low + k; }
};

Walk OrderedRange(double a, double b);

struct RangeStatsResult
{
    double largest;
    double smallest;
    double mean;
    int posLargest;
    int posSmallest;
};

// An empty walk gives the value at its start for all three values and the
// start as both positions.
RangeStatsResult RangeStats(const Walk& walk, const double* seq);

enum class CrossingMode
{
    Both,
    Rising,
    Falling
};

struct CrossingResult
{
    bool found;
    int position;   // 0 when nothing matched
};

CrossingResult FindCrossing(CrossingMode mode, const Walk& walk, const double* seq, double threshold);

// k passes of the in-place five-point mean over the first n values.
void Smooth5(int passes, double* seq, int n);

// Rebins nbins (1200) counts y at diameters x onto nbins/10 grid points:
// fills gridMean and gridX. x must ascend; otherwise the grid is all 0.
void RebinToGrid(const double* x, const double* y, double* gridMean, double* gridX, int nbins);

// First difference of v, last value repeated, three Smooth5 passes.
void SmoothedDerivative(const double* v, double* slope, int n);

struct PeakResult
{
    double centre;
    double leftEdge;
    bool found;
};

PeakResult FindPeak(double threshold, int lo, int hi, const double* slope, const double* gridMean, int limit);

// Solves the 3x3 system m·x = rhs by Gauss-Jordan elimination with complete
// pivoting. m and rhs are overwritten; the solution goes to x. Returns false
// for a singular system (a pivot of 0, or no finite pivot).
bool SolveGaussJordan3(double m[3][3], double rhs[3], double x[3]);

// Gauss-Newton fit of A·exp(-½((x-μ)/σ)²) to n points (n <= NUM_BINS).
// A and μ are start values; σ's start is computed. On giving up the result
// is A = 0, μ = 0, σ = 1.
void GaussFit(int n, const double* x, const double* y, double& A, double& mu, double& sigma);

// GaussFit over the positions low..high-1 of a walk.
void FitRange(const double* x, const double* y, const Walk& walk, double& A, double& mu, double& sigma);

// A·exp(-((x-μ)/σ)²); 0 when σ is 0.
double GaussEval(double x, double A, double mu, double sigma);
