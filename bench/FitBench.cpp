// Times the Gaussian curve fit on realistic 1200-bin histograms (a clean
// population on a falling noise ramp) and, on the same bins, a
// Levenberg-Marquardt fit of the same Gaussian model with Eigen.
//
// BM_RunCurveFit   the whole analysis: grid, peak search, fit, weighting, MVI
// BM_FitRange      our Gauss-Newton fit alone over the analysis's fit range
// BM_EigenLM       Eigen's LevenbergMarquardt over the same range, from the
//                  same start values, analytic Jacobian

#include "CurveFit.h"
#include "CurveFitBlocks.h"
#include "Utils.h"
#include "quor_defs.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct Prepared
{
    std::vector<double> diameters;
    std::vector<double> counts;
    int rangeStart = 0;
    int rangeEnd = 0;   // inclusive
    double startA = 0;
    double startMu = 0;
};

// Tip 0, normal mode, 4 to 34 µm, 40 µL: the most common test.
void ActivateDefaultTest()
{
    InitTipParams();
    last_tip_type = TIP_55UM;
    small_particle_mode = 0;
    adj_scale_max = 34;
    sample_volume = 40;
    set_noise_bin();
}

Prepared Prepare(double centre, double width, double amplitude)
{
    ActivateDefaultTest();
    Prepared p;
    const double vmin = axis_min_volume();
    const double dv = axis_bin_volume();
    p.diameters.resize(NUM_BINS);
    p.counts.resize(NUM_BINS);
    for (int i = 0; i < NUM_BINS; ++i)
    {
        const double d = VolumeToDiameter(vmin + i * dv);
        p.diameters[i] = d;
        double c = d < 6 ? 60 * (6 - d) / 2 : 0;
        const double u = (d - centre) / width;
        c += amplitude * std::exp(-0.5 * u * u);
        // A little deterministic scatter, as real counts have.
        c += std::sqrt(c) * 0.5 * std::sin(i * 12.9898);
        p.counts[i] = std::floor(std::max(0.0, c) + 0.5);
    }

    FitSummary s;
    RunCurveFit(adj_scale_max, p.counts, p.diameters, s);
    const CurveFitResult& r = curve_fit_result();
    p.rangeStart = static_cast<int>(r.fitRangeStart);
    p.rangeEnd = static_cast<int>(r.fitRangeEnd);
    const int K = static_cast<int>(r.pmaxloc);
    p.startA = p.counts[K];
    p.startMu = p.diameters[K];
    return p;
}

const Prepared& Case(int which)
{
    static const Prepared cases[] = {Prepare(10, 1.0, 200), Prepare(14, 1.6, 120), Prepare(8, 0.8, 400)};
    return cases[which];
}

void BM_RunCurveFit(benchmark::State& state)
{
    const Prepared& p = Case(static_cast<int>(state.range(0)));
    ActivateDefaultTest();
    FitSummary s;
    for (auto _ : state)
    {
        RunCurveFit(adj_scale_max, p.counts, p.diameters, s);
        benchmark::DoNotOptimize(s);
    }
    state.counters["mu"] = s.gaussFitLocation;
    state.counters["sigma"] = s.gaussFitWidth;
}

void BM_FitRange(benchmark::State& state)
{
    const Prepared& p = Case(static_cast<int>(state.range(0)));
    const Walk walk = OrderedRange(p.rangeStart, p.rangeEnd + 1);
    double A = 0, mu = 0, sigma = 0;
    for (auto _ : state)
    {
        A = p.startA;
        mu = p.startMu;
        FitRange(p.diameters.data(), p.counts.data(), walk, A, mu, sigma);
        benchmark::DoNotOptimize(A);
        benchmark::DoNotOptimize(mu);
        benchmark::DoNotOptimize(sigma);
    }
    state.counters["points"] = walk.Count();
    state.counters["mu"] = mu;
    state.counters["sigma"] = sigma;
}

// Residuals y - A·exp(-½((x-μ)/σ)²) and their Jacobian for Eigen's solver.
struct GaussianFunctor : Eigen::DenseFunctor<double>
{
    GaussianFunctor(const double* xs, const double* ys, int count)
        : Eigen::DenseFunctor<double>(3, count), x(xs), y(ys), n(count)
    {
    }

    const double* x;
    const double* y;
    int n;

    int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& fvec) const
    {
        for (int i = 0; i < n; ++i)
        {
            const double u = (x[i] - p[1]) / p[2];
            fvec[i] = y[i] - p[0] * std::exp(-0.5 * u * u);
        }
        return 0;
    }

    int df(const Eigen::VectorXd& p, Eigen::MatrixXd& fjac) const
    {
        for (int i = 0; i < n; ++i)
        {
            const double u = (x[i] - p[1]) / p[2];
            const double e = std::exp(-0.5 * u * u);
            fjac(i, 0) = -e;
            fjac(i, 1) = -p[0] * e * u / p[2];
            fjac(i, 2) = -p[0] * e * u * u / p[2];
        }
        return 0;
    }
};

void BM_EigenLM(benchmark::State& state)
{
    const Prepared& p = Case(static_cast<int>(state.range(0)));
    const int n = p.rangeEnd + 1 - p.rangeStart;
    GaussianFunctor f{p.diameters.data() + p.rangeStart, p.counts.data() + p.rangeStart, n};

    // The same start width as our fit: half the spread of the diameters.
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i)
    {
        sum += f.x[i];
        sum2 += f.x[i] * f.x[i];
    }
    const double startSigma = std::sqrt((sum2 - sum * sum / n) / (n - 1)) / 2;

    Eigen::VectorXd params(3);
    int iterations = 0;
    for (auto _ : state)
    {
        params << p.startA, p.startMu, startSigma;
        Eigen::LevenbergMarquardt<GaussianFunctor> lm(f);
        lm.minimize(params);
        iterations = static_cast<int>(lm.iterations());
        benchmark::DoNotOptimize(params);
    }
    state.counters["iterations"] = iterations;
    state.counters["points"] = n;
    state.counters["mu"] = params[1];
    state.counters["sigma"] = params[2];
}
}

BENCHMARK(BM_RunCurveFit)->DenseRange(0, 2);
BENCHMARK(BM_FitRange)->DenseRange(0, 2);
BENCHMARK(BM_EigenLM)->DenseRange(0, 2);

BENCHMARK_MAIN();
