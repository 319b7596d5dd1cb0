#pragma once

// Peak search and Gaussian fit of one test's 1200-bin histogram. Works on the
// active analysis state (quor_defs.h): tip type, mode, axis, noise bin and
// sample volume. GUI thread only; the module's state is file-scope.

#include <cstdint>
#include <vector>

struct FitSummary
{
    uint32_t rawCount = 0;
    uint32_t correctedCount = 0;
    double correctedCoincidence = 0;
    double mviAdjusted = 0;
    int noFit = 0;
    double gaussFitAmplitude = 0;
    double gaussFitLocation = 0;
    double gaussFitWidth = 0;
};

struct CurveFitResult
{
    double peakLocation;
    double fitRangeStart;
    double fitRangeEnd;
    double gaussFitAmplitude;
    double gaussFitLocation;
    double gaussFitWidth;
    double mvi;
    double mviAdjusted;
    double rawCount;
    double rawCoincidence;
    double correctedCount;
    double correctedCoincidence;
    unsigned char fitFound;
    double pmaxloc;
    double pmin;
    int errorCode;
};

// Error codes of the acceptance checks; a rejected fit carries their sum.
enum FitErrorCode
{
    FIT_ERR_CENTRE_BELOW_START = 1,
    FIT_ERR_RESIDUAL = 10,
    FIT_ERR_TOO_WIDE = 100,
    FIT_ERR_NEGATIVE_AMPLITUDE = 1000,
    FIT_ERR_CURVE_TOO_LARGE = 10000,
    FIT_ERR_NO_PEAK_VOLUME = 100000,
    FIT_ERR_NOT_FINITE = 1000000
};

// Runs the analysis. scaleMax is adj_scale_max; counts holds one count per
// bin (bins past its end count as 0); diameters is not used (the module
// builds its own axis from the analysis state).
void RunCurveFit(int scaleMax, const std::vector<double>& counts, const std::vector<double>& diameters,
                 FitSummary& summary);

// The coincidence-corrected concentration (counts per µL) of all counts above
// the noise bin, from the last RunCurveFit (0 for an empty histogram).
double curve_fit_total_concentration();

// The full result record of the last RunCurveFit.
const CurveFitResult& curve_fit_result();

// The acceptance checks of a fit: the sum of the error codes, 0 when the fit
// is accepted. Any NaN or infinite input fails.
int fit_error_code(double mu, double startDiameter, double meanResidual, double A, double sigma,
                   double curveSum, double countSum);

// A·exp(-((x-μ)/σ)²), the form the chart draws; 0 when σ is 0.
double GaussianValue(double x, double A, double mu, double sigma);
