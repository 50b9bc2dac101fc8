// The calibration calls of spTemplateCore, the background distributions and
// the weights of spTemplate and sharedpursuit.template
// (toolkitEngine/templateCalibration.h):
//
//   [ratios, centres, q, fault] = spTemplateCore('backgroundTable', text, file)
//   [centres, q, ratio, fault] = spTemplateCore('backgroundTable', text, file, scaleUp)
//   [centres, q] = spTemplateCore('backgroundHistogram', values, T)
//   [weights, offsets] = spTemplateCore('calibrate', raw, filters, q, centres)
//
// 'backgroundTable': text is the stored table's file as read (file its name,
// for the messages). With three inputs: ratios 1 x R, centres 1 x B and q a
// 1 x R cell of M x B tables (row m + 1 filter m's probabilities at that
// ratio), every number the double written. With scaleUp (the template's
// mean working size over image size, positive): the distributions at the
// stored ratio nearest in log, each row divided by its sum, and that
// ratio. For a text that is not such a table, fault is the sentence that
// says so, naming the file and what is wrong (the front ends raise it as
// sharedPursuit:noBackground in their own words, without this call's
// name), and the other outputs are empty; without the fault output the
// call raises it.
// 'backgroundHistogram': values a cell of M vectors of samples, T the
// saturation (positive): centres 1 x 60 and q M x 60.
// 'calibrate': raw N x K the elements' saturated responses in the learning
// images (K at least 1), filters N filters (from 0, below M), q M x B
// positive-sum distributions over centres (B increasing finite values):
// weights and offsets N x 1, element n's term weights(n) * v + offsets(n)
// the log-likelihood ratio of its exponential tilt. With N = K = 1 it is
// the tilt of one distribution to a mean: lambda = weights, logZ = -offsets.
//
// A call it cannot make is sharedPursuit:badCoreInput naming the input.
#include "subCalls.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../toolkitEngine/templateCalibration.h"
#include "entryArguments.h"

namespace {

mxArray* rowOf(const std::vector<double>& v) { return matrixOutput(v, 1, v.size()); }

// A positive finite real double scalar, input k.
double positiveScalar(const char* call, const mxArray* a, int k, const char* what) {
    if (!isRealDouble(a) || mxGetNumberOfElements(a) != 1 || !(mxGetPr(a)[0] > 0) || !std::isfinite(mxGetPr(a)[0]))
        refuseCoreInput(call, "input %d (%s) must be a positive finite real double scalar", k + 1, what);
    return mxGetPr(a)[0];
}

}  // namespace

void backgroundTableEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* call = "spTemplateCore('backgroundTable', ...)";
    expectCall(call, (nrhs == 3 || nrhs == 4) && nlhs <= 4,
               "[ratios, centres, q, fault] = spTemplateCore('backgroundTable', text, file) or "
               "[centres, q, ratio, fault] = spTemplateCore('backgroundTable', text, file, scaleUp)");
    if (!mxIsChar(prhs[1]) || !mxIsChar(prhs[2])) refuseCoreInput(call, "inputs 2 and 3 (text, file) must be texts");
    const double scaleUp = nrhs == 4 ? positiveScalar(call, prhs[3], 3, "scaleUp") : 0;
    BackgroundTable table;
    std::string fault;
    if (!parseBackgroundTable(textOf(prhs[1], true), table, fault)) {
        const std::string said = "the stored background table \"" + textOf(prhs[2], true) + "\" is damaged: " + fault;
        if (nlhs < 4) mexErrMsgIdAndTxt("sharedPursuit:noBackground", "%s", said.c_str());
        for (int i = 0; i < 3; ++i) plhs[i] = newOutputMatrix(0, 0);
        plhs[3] = textOutput(said);
        return;
    }
    if (nlhs > 3) plhs[3] = newOutputMatrix(0, 0);
    const size_t M = table.numFilters, B = table.centres.size();
    if (nrhs == 4) {
        const size_t i = nearestRatio(table, scaleUp);
        plhs[0] = rowOf(table.centres);
        if (nlhs > 1) plhs[1] = matrixOutput(storedDistribution(table, i), M, B);
        if (nlhs > 2) plhs[2] = rowOf({table.ratios[i]});
        return;
    }
    plhs[0] = rowOf(table.ratios);
    if (nlhs > 1) plhs[1] = rowOf(table.centres);
    if (nlhs > 2) {
        plhs[2] = cellOutput(1, table.ratios.size());
        for (size_t i = 0; i < table.ratios.size(); ++i) {
            std::vector<double> q(M * B);
            for (size_t m = 0; m < M; ++m)
                for (size_t b = 0; b < B; ++b) q[m + b * M] = table.q[i][m * B + b];
            mxSetCell(plhs[2], static_cast<mwIndex>(i), matrixOutput(q, M, B));
        }
    }
}

void backgroundHistogramEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* call = "spTemplateCore('backgroundHistogram', ...)";
    expectCall(call, nrhs == 3 && nlhs <= 2, "[centres, q] = spTemplateCore('backgroundHistogram', values, T)");
    const mxArray* values = prhs[1];
    if (!mxIsCell(values)) refuseCoreInput(call, "input 2 (values) must be a cell of sample vectors, one per filter");
    const size_t M = mxGetNumberOfElements(values);
    for (size_t m = 0; m < M; ++m) {
        const mxArray* v = mxGetCell(values, static_cast<mwIndex>(m));
        if (v == nullptr || !isRealDouble(v)) refuseCoreInput(call, "values{%zu} must be real doubles", m + 1);
        for (size_t i = 0; i < mxGetNumberOfElements(v); ++i)
            if (std::isnan(mxGetPr(v)[i])) refuseCoreInput(call, "values{%zu} must not hold NaN", m + 1);
    }
    const double T = positiveScalar(call, prhs[2], 2, "T");
    std::vector<double> q(M * backgroundBins);
    for (size_t m = 0; m < M; ++m) {
        const mxArray* v = mxGetCell(values, static_cast<mwIndex>(m));
        const size_t n = mxGetNumberOfElements(v);
        const std::vector<double> p = backgroundHistogram(std::vector<double>(mxGetPr(v), mxGetPr(v) + n), T);
        for (size_t b = 0; b < backgroundBins; ++b) q[m + b * M] = p[b];
    }
    plhs[0] = rowOf(histogramCentres(T));
    if (nlhs > 1) plhs[1] = matrixOutput(q, M, backgroundBins);
}

void calibrateEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const char* call = "spTemplateCore('calibrate', ...)";
    expectCall(call, nrhs == 5 && nlhs <= 2, "[weights, offsets] = spTemplateCore('calibrate', raw, filters, q, centres)");
    const mxArray *raw = prhs[1], *filters = prhs[2], *q = prhs[3], *centres = prhs[4];
    for (int k = 1; k < 5; ++k)
        if (!isRealDouble(prhs[k]) || mxGetNumberOfDimensions(prhs[k]) != 2)
            refuseCoreInput(call, "input %d must be a 2-D real double array", k + 1);
    const size_t N = mxGetM(raw), K = mxGetN(raw), M = mxGetM(q), B = mxGetN(q);
    if (N > 0 && K == 0) refuseCoreInput(call, "input 2 (raw) must hold the responses in at least one image");
    if (mxGetNumberOfElements(filters) != N) refuseCoreInput(call, "input 3 (filters) must hold one filter per row of raw");
    if (B == 0 || mxGetNumberOfElements(centres) != B)
        refuseCoreInput(call, "input 5 (centres) must hold one centre per column of q (at least one)");
    const double* r = mxGetPr(raw);
    for (size_t i = 0; i < N * K; ++i)
        if (!std::isfinite(r[i])) refuseCoreInput(call, "input 2 (raw) must be finite");
    const std::vector<double> c(mxGetPr(centres), mxGetPr(centres) + B);
    for (size_t b = 0; b < B; ++b)
        if (!std::isfinite(c[b]) || (b > 0 && !(c[b] > c[b - 1])))
            refuseCoreInput(call, "input 5 (centres) must be increasing finite values");
    const double* p = mxGetPr(q);
    for (size_t m = 0; m < M; ++m) {
        double sum = 0;
        for (size_t b = 0; b < B; ++b) {
            if (!(p[m + b * M] >= 0) || !std::isfinite(p[m + b * M]))
                refuseCoreInput(call, "input 4 (q) must hold finite probabilities of at least 0");
            sum += p[m + b * M];
        }
        if (!(sum > 0)) refuseCoreInput(call, "input 4 (q): the distribution of filter %zu has none above zero", m);
    }
    std::vector<size_t> f(N);
    for (size_t n = 0; n < N; ++n) {
        const double v = mxGetPr(filters)[n];
        if (!(v >= 0 && v < static_cast<double>(M)) || v != std::floor(v))
            refuseCoreInput(call, "input 3 (filters): element %zu names filter %.17g, not one of 0 .. %zu", n + 1, v,
                            M == 0 ? 0 : M - 1);
        f[n] = static_cast<size_t>(v);
    }
    std::vector<double> weights, offsets;
    calibrateElements(r, N, K, f, p, M, c, weights, offsets);
    plhs[0] = matrixOutput(weights, N, 1);
    if (nlhs > 1) plhs[1] = matrixOutput(offsets, N, 1);
}
