#include "realisticCalls.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "callMutations.h"
#include "plainPursuit.h"
#include "steering.h"
#include "syntheticWorkload.h"

namespace callcheck {

namespace {

using standin::PursuitProblem;
using standin::Values;

// The filter bank (kernels, templates, pair windows) of numOrientations
// orientations at half sizes 5 and 8 plus the square filters, made once per
// process: its pair windows are the costly part of a workload.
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
    size.sharedElements = 0;
    return banks.emplace(key, workload::syntheticWorkload(size, 1)).first->second;
}

// A smooth field of rows x cols values in [0, 1): uniform noise averaged
// over a (2r + 1) x (2r + 1) box.
Values smoothField(int rows, int cols, int r, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Values noise(static_cast<size_t>(rows) * cols), out(noise.size());
    for (double& x : noise) x = unit(rng);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            double sum = 0;
            int n = 0;
            for (int dj = -r; dj <= r; ++dj)
                for (int di = -r; di <= r; ++di) {
                    const int a = i + di, b = j + dj;
                    if (a < 0 || b < 0 || a >= rows || b >= cols) continue;
                    sum += noise[a + static_cast<size_t>(b) * rows];
                    ++n;
                }
            out[i + static_cast<size_t>(j) * rows] = sum / n;
        }
    return out;
}

PursuitProblem realisticProblem(Steering& s, std::ostringstream& log) {
    const int orientationChoices[] = {16, 15, 8, 17};
    const int N = orientationChoices[draw(s, 4)];
    const int squares = 1 + static_cast<int>(draw(s, 3));
    PursuitProblem p = bank(N, squares);
    const int M = static_cast<int>(p.numFilters);
    const int K = 1 + static_cast<int>(draw(s, 3));
    const int rows = 48 + static_cast<int>(draw(s, 49)), cols = 48 + static_cast<int>(draw(s, 49));
    p.numImages = K;
    p.rows = rows;
    p.cols = cols;
    p.lineHalfLength = draw(s, 5);
    p.orientationJitter = draw(s, 3);
    // Half sizes 5 and 8 as values that round to them.
    const double offsets[] = {0.0, -0.5, 0.49, 0.3, -0.2};
    const double offset = pick(s, offsets);
    for (double& h : p.halfSizes) h += offset;

    // Scores: a smooth background and elements shared by the images, each
    // at a small shift per image; responses of the same kind.
    std::mt19937 rng(draw(s, 65536));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const size_t mapSize = static_cast<size_t>(rows) * cols;
    p.scoreMaps.assign(static_cast<size_t>(K) * M, Values());
    p.sineResponses.assign(p.scoreMaps.size(), Values());
    p.cosineResponses.assign(p.scoreMaps.size(), Values());
    for (size_t e = 0; e < p.scoreMaps.size(); ++e) {
        p.scoreMaps[e] = smoothField(rows, cols, 2, rng);
        for (double& x : p.scoreMaps[e]) x = 0.35 * x * x;
        p.sineResponses[e] = smoothField(rows, cols, 1, rng);
        p.cosineResponses[e] = smoothField(rows, cols, 1, rng);
        for (double& x : p.sineResponses[e]) x = 2 * x - 1;
        for (double& x : p.cosineResponses[e]) x = 1 - 2 * x;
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

    std::vector<mxArray*> moduleInputs = standin::buildInputs(p), plainInputs = standin::buildInputs(p);
    const standin::CallResult module = standin::callModule(moduleInputs, nlhs);
    const standin::CallResult plain = standin::callPlain(plainInputs, nlhs);
    report.commits = committedPasses(plain.printed);

    std::string failure;
    if (module.ok != plain.ok || module.errorId != plain.errorId)
        failure = "outcomes differ: module '" + module.errorId + "', plain driver '" + plain.errorId + "'";
    else if (module.printed != plain.printed)
        failure = "printed text differs:\nmodule:\n" + module.printed + "plain driver:\n" + plain.printed;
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
