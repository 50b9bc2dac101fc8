#include "realisticCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <utility>

#include "callMutations.h"
#include "inputTable.h"
#include "plainPursuit.h"
#include "steering.h"
#include "syntheticWorkload.h"

namespace callcheck {

namespace {

using standin::PursuitProblem;
using standin::Values;

// The filter bank (kernels, templates, pair windows) of numOrientations
// orientations at half sizes 3 and 5 plus the square filters, made once per
// process and kept: its pair windows are the costly part of a workload, and
// the few banks there are stay a few megabytes together.
const PursuitProblem& bank(int numOrientations, int squares) {
    static std::map<std::pair<int, int>, PursuitProblem> banks;
    const auto key = std::make_pair(numOrientations, squares);
    auto found = banks.find(key);
    if (found != banks.end()) return found->second;
    workload::WorkloadSize size = workload::standardSize();
    size.numImages = 1;
    size.rows = size.cols = 40;
    size.numOrientations = numOrientations;
    size.numSquareFilters = squares;
    size.halfSizes[0] = 3;
    size.halfSizes[1] = 5;
    size.sharedElements = 0;
    PursuitProblem made = workload::syntheticWorkload(size, 1);
    // Only the bank is kept: every call makes its own maps.
    for (auto* maps : {&made.sineResponses, &made.cosineResponses, &made.scoreMaps, &made.commonScaleSketches,
                       &made.reconstructions, &made.imageScaleSketches, &made.imageSketches})
        maps->clear();
    made.commonSketch.clear();
    return banks.emplace(key, std::move(made)).first->second;
}

// A uniform value in [0, 1) from 32 random bits: the generator makes some
// hundred thousand of them per call, and the library's distribution takes a
// logarithm for each.
double unitValue(std::mt19937& rng) { return static_cast<double>(rng()) * (1.0 / 4294967296.0); }

// A smooth field of rows x cols values in [0, 1): uniform noise averaged
// over a (2r + 1) x (2r + 1) box (clipped at the border), from running sums
// along the columns and then the rows.
Values smoothField(int rows, int cols, int r, std::mt19937& rng) {
    const size_t n = static_cast<size_t>(rows) * cols;
    Values noise(n), down(n), out(n);
    for (double& x : noise) x = unitValue(rng);
    // down(i, j): the sum of noise(i - r ... i + r, j).
    for (int j = 0; j < cols; ++j) {
        const double* column = noise.data() + static_cast<size_t>(j) * rows;
        double* sum = down.data() + static_cast<size_t>(j) * rows;
        double running = 0;
        for (int i = 0; i < std::min(r, rows); ++i) running += column[i];
        for (int i = 0; i < rows; ++i) {
            if (i + r < rows) running += column[i + r];
            if (i - r - 1 >= 0) running -= column[i - r - 1];
            sum[i] = running;
        }
    }
    for (int i = 0; i < rows; ++i) {
        const int across = std::min(rows - 1, i + r) - std::max(0, i - r) + 1;
        double running = 0;
        for (int j = 0; j < std::min(r, cols); ++j) running += down[i + static_cast<size_t>(j) * rows];
        for (int j = 0; j < cols; ++j) {
            if (j + r < cols) running += down[i + static_cast<size_t>(j + r) * rows];
            if (j - r - 1 >= 0) running -= down[i + static_cast<size_t>(j - r - 1) * rows];
            const int along = std::min(cols - 1, j + r) - std::max(0, j - r) + 1;
            out[i + static_cast<size_t>(j) * rows] = running / (across * along);
        }
    }
    return out;
}

PursuitProblem realisticProblem(Steering& s, std::ostringstream& log) {
    const int orientationChoices[] = {8, 6, 5, 4};
    const int N = orientationChoices[draw(s, 4)];
    const int squares = 1 + static_cast<int>(draw(s, 3));
    PursuitProblem p = bank(N, squares);
    const int M = static_cast<int>(p.numFilters);
    const int K = 1 + static_cast<int>(draw(s, 3));
    const int rows = 24 + static_cast<int>(draw(s, 17)), cols = 24 + static_cast<int>(draw(s, 17));
    p.numImages = K;
    p.rows = rows;
    p.cols = cols;
    p.lineHalfLength = draw(s, 4);
    p.orientationJitter = draw(s, 3);
    // Half sizes 3 and 5 as values that round to them.
    const double offsets[] = {0.0, -0.5, 0.49, 0.3, -0.2};
    const double offset = pick(s, offsets);
    for (double& h : p.halfSizes) h += offset;

    // Scores: a smooth background and elements shared by the images, each
    // at a small shift per image; responses uniform in [-1, 1).
    std::mt19937 rng(draw(s, 65536));
    const auto unit = [](std::mt19937& g) { return unitValue(g); };
    const size_t mapSize = static_cast<size_t>(rows) * cols;
    p.scoreMaps.assign(static_cast<size_t>(K) * M, Values());
    p.sineResponses.assign(p.scoreMaps.size(), Values());
    p.cosineResponses.assign(p.scoreMaps.size(), Values());
    for (size_t e = 0; e < p.scoreMaps.size(); ++e) {
        p.scoreMaps[e] = smoothField(rows, cols, 2, rng);
        for (double& x : p.scoreMaps[e]) x = 0.35 * x * x;
        for (auto* maps : {&p.sineResponses, &p.cosineResponses}) {
            (*maps)[e].resize(mapSize);
            for (double& x : (*maps)[e]) x = 2 * unitValue(rng) - 1;
        }
    }
    const int elements = 2 + static_cast<int>(draw(s, 12));
    for (int n = 0; n < elements; ++n) {
        const int m = static_cast<int>(unit(rng) * M);
        const int x = 10 + static_cast<int>(unit(rng) * (rows - 20)), y = 10 + static_cast<int>(unit(rng) * (cols - 20));
        const double strength = 0.8 + 2.5 * unit(rng);
        for (int k = 0; k < K; ++k) {
            const int xs = x + static_cast<int>(unit(rng) * 5) - 2, ys = y + static_cast<int>(unit(rng) * 5) - 2;
            Values& map = p.scoreMaps[k + static_cast<size_t>(m) * K];
            for (int dj = -2; dj <= 2; ++dj)
                for (int di = -2; di <= 2; ++di)
                    map[(xs + di - 1) + static_cast<size_t>(ys + dj - 1) * rows] += strength / (1 + di * di + dj * dj);
        }
    }
    // Ties and special values: a score map copied to another filter, a
    // plateau of equal scores, NaN, Inf and the no-score value.
    const unsigned specials = draw(s, 4);
    for (unsigned i = 0; i < specials; ++i) {
        const size_t e = draw(s, static_cast<unsigned>(p.scoreMaps.size()));
        const size_t at = draw(s, static_cast<unsigned>(mapSize));
        switch (draw(s, 4)) {
            case 0: p.scoreMaps[e] = p.scoreMaps[draw(s, static_cast<unsigned>(p.scoreMaps.size()))]; break;
            case 1:
                for (size_t j = at; j < std::min(mapSize, at + 3 * static_cast<size_t>(rows)); ++j) p.scoreMaps[e][j] = 2.5;
                break;
            case 2: {
                const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(), -1e10, 0.0};
                p.scoreMaps[e][at] = pick(s, special);
                break;
            }
            default: p.sineResponses[e][at] = std::numeric_limits<double>::quiet_NaN(); break;
        }
    }

    // Outputs start at zero, as the toolkit makes them.
    const int S = standin::numScalesOf(p);
    p.commonSketch.assign(mapSize, 0.0);
    p.commonScaleSketches.assign(S + 1, Values(mapSize, 0.0));
    p.reconstructions.assign(K, Values(mapSize, 0.0));
    p.imageScaleSketches.assign(static_cast<size_t>(K) * (S + 1), Values(mapSize, 0.0));
    p.imageSketches.assign(K, Values(mapSize, 0.0));

    // Parameters about the score range: a saturated score lies below |T|,
    // a strong element's average reaches a few units before saturation,
    // the background's maxima about 0.3 to 1.
    const double overlaps[] = {0.1, 0.0, 0.5, 0.05, 1.0};
    const double saturations[] = {6, 1, 0.5, 20, -3};
    const double selections[] = {6, 1, 3.5, 10, 0, 14};
    const double stopShares[] = {0.15, 0.25, 0.35, 0.5, 0.7, 0.9, 1.2, -1};
    p.overlapThreshold = pick(s, overlaps);
    p.saturation = pick(s, saturations);
    p.maxSelections = pick(s, selections);
    const double share = pick(s, stopShares);
    p.stopThreshold = share < 0 ? -1 : share * std::min(std::fabs(p.saturation), 2.5);
    log << "N=" << N << " squares=" << squares << " M=" << M << " K=" << K << " rows=" << rows << " cols=" << cols
        << " L=" << p.lineHalfLength << " J=" << p.orientationJitter << " halfSizeOffset=" << offset
        << " elements=" << elements << " specials=" << specials << " stop=" << p.stopThreshold
        << " overlap=" << p.overlapThreshold << " T=" << p.saturation << " maxSel=" << p.maxSelections << "\n";
    return p;
}

bool sameBits(const double* a, const Values& b) {
    return b.empty() || std::memcmp(a, b.data(), b.size() * sizeof(double)) == 0;
}

// True when every input the module only reads still holds the values of p,
// bit for bit: checked against the problem, since the two calls share these
// arrays instead of each building its own.
bool readOnlyInputsUnchanged(const std::vector<mxArray*>& in, const PursuitProblem& p) {
    const std::pair<int, const std::vector<Values>*> cells[] = {
        {7, &p.pairSinSin},   {8, &p.pairSinCos},    {9, &p.pairCosSin},        {10, &p.pairCosCos},
        {14, &p.sineKernels}, {15, &p.cosineKernels}, {16, &p.sketchTemplates}};
    for (const auto& [input, values] : cells)
        for (size_t e = 0; e < values->size(); ++e) {
            const mxArray* a = mxGetCell(in[input], static_cast<mwIndex>(e));
            if (mxGetNumberOfElements(a) != (*values)[e].size() || !sameBits(mxGetPr(a), (*values)[e])) return false;
        }
    if (!sameBits(mxGetPr(in[11]), p.halfSizes)) return false;
    const std::pair<int, double> scalars[] = {
        {0, p.numImages},       {1, p.numFilters},          {2, p.numOrientations},   {3, p.numSquareFilters},
        {12, p.rows},           {13, p.cols},               {22, p.lineHalfLength},   {23, p.orientationJitter},
        {24, p.maxSelections},  {25, p.overlapThreshold},   {26, p.saturation},       {27, p.stopThreshold}};
    for (const auto& [input, value] : scalars)
        if (!sameBits(mxGetPr(in[input]), Values{value})) return false;
    return true;
}

}  // namespace

RealisticReport runRealisticCall(const uint8_t* data, size_t size) {
    standin::Workspace workspace;
    Steering s = {data, size, 0};
    RealisticReport report;
    std::ostringstream log;
    const PursuitProblem p = realisticProblem(s, log);
    const int nlhs = static_cast<int>(draw(s, 3));
    log << "nlhs=" << nlhs << "\n";
    report.steps = log.str();

    // The plain driver gets its own copies of the arrays the module writes
    // and shares the others: building a few thousand pair windows twice was
    // a good part of each case.
    std::vector<mxArray*> moduleInputs = standin::buildInputs(p), plainInputs = moduleInputs;
    for (int i = 0; i < inputCount; ++i)
        if (inputTable[i].written) plainInputs[i] = standin::deepCopy(moduleInputs[i]);
    const standin::CallResult module = standin::callModule(moduleInputs, nlhs);
    const standin::CallResult plain = standin::callPlain(plainInputs, nlhs);
    report.commits = committedPasses(plain.printed);

    std::string failure;
    if (module.ok != plain.ok || module.errorId != plain.errorId)
        failure = "outcomes differ: module '" + module.errorId + "', plain driver '" + plain.errorId + "'";
    else if (module.printed != plain.printed)
        failure = "printed text differs:\nmodule:\n" + module.printed + "plain driver:\n" + plain.printed;
    else if (!readOnlyInputsUnchanged(moduleInputs, p))
        failure = "an input only read was written";
    else if (!sameInputs(moduleInputs, plainInputs)) {
        for (size_t i = 0; i < moduleInputs.size() && failure.empty(); ++i)
            if (!sameArray(moduleInputs[i], plainInputs[i])) failure = "input " + std::to_string(i) + " differs";
    } else {
        for (size_t i = 0; i < module.outputs.size() && failure.empty(); ++i)
            if (!sameArray(module.outputs[i], plain.outputs[i])) failure = "output " + std::to_string(i) + " differs";
    }
    if (!failure.empty()) {
        report.ok = false;
        report.failure = failure;
    }
    return report;
}

}  // namespace callcheck
