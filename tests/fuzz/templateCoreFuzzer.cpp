// libFuzzer target for the template core: every input is a byte string
// that steers a small random problem (bank, template, photo or crops,
// scales, request, filtering path, threads), run through the adaptor's
// checks and the core, and compared with the plain reference: the maps and
// scores within 1e-9, the detection list exactly the one the plain list
// makes from the core's own maps (placements whose scores differ by rounding
// only may take either order) and at scores within 1e-9 of the reference's
// maps, and the terms summing to each listed score. A difference aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "../../templateCore/templateCore.h"
#include "plainTemplate.h"
#include "standinHost.h"
#include "templateWorkload.h"

namespace {

// Turns the input into bounded choices, one byte per draw. Past the end each draw yields 0, so
// even an empty input describes a complete problem. A draw is below n and at most 255, which also
// caps the next(1000) seeds. Adding, removing or reordering draws changes the problem that a saved
// input stands for.
struct Bytes {
    const uint8_t* data;
    size_t size, at = 0;
    unsigned next(unsigned n) { return n == 0 ? 0 : (at < size ? data[at++] : 0) % n; }
};

// Seventeen significant digits tell any two different doubles apart, so a mismatch in the last bit
// still shows in the message.
[[noreturn]] void fail(const char* what, double a, double b) {
    std::fprintf(stderr, "templateCoreFuzzer: %s: %.17g against %.17g\n", what, a, b);
    std::abort();
}

// The tolerance is absolute up to a reference of size 1 and relative above it: against b = 1000 a
// difference of 1e-6 passes. A NaN on either side compares false and so counts as a difference.
bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    standin::Workspace ws;
    workload::TemplateProblem p;
    workload::BankShape shape;
    shape.numOrientations = 1 + static_cast<int>(in.next(4));
    shape.halfSizes = {1 + static_cast<int>(in.next(3))};
    if (in.next(2)) shape.halfSizes.push_back(shape.halfSizes[0] + 1 + static_cast<int>(in.next(3)));
    shape.numSquareFilters = static_cast<int>(in.next(3));
    shape.L = static_cast<int>(in.next(3));
    shape.J = static_cast<int>(in.next(2));
    workload::makeBank(p, shape);
    p.windowRows = 3 + static_cast<int>(in.next(10));
    p.windowCols = 3 + static_cast<int>(in.next(10));
    // Read one at a time: the order in which a call's arguments are
    // evaluated is the compiler's, and an input must mean the same problem
    // under any (the seed corpus is replayed by the GoogleTest build too).
    const int elements = 1 + static_cast<int>(in.next(6));
    const unsigned placement = in.next(1000);
    workload::placeElements(p, elements, placement);
    if (in.next(3) == 0) {
        for (size_t n = 0; n < p.elementFilter.size(); ++n) {
            p.weights.push_back((static_cast<double>(in.next(9)) - 4) / 2);
            p.offsets.push_back((static_cast<double>(in.next(5)) - 2) / 4);
        }
    }
    p.local = in.next(3) == 0;
    p.localHalfSize = static_cast<int>(in.next(5));
    const double floors[] = {0, 0, 0.3, 1};
    p.levelFloor = floors[in.next(4)];
    const double powers[] = {1, 0.5, 2, 1.3};
    p.scorePower = powers[in.next(4)];
    p.saturation = 1 + in.next(8);
    p.detect = in.next(4) != 0;
    if (p.detect) {
        p.rows = 4 + static_cast<int>(in.next(30));
        p.cols = 4 + static_cast<int>(in.next(30));
        p.images = workload::syntheticPhoto(p.rows, p.cols, in.next(1000));
        const int S = 1 + static_cast<int>(in.next(3));
        for (int s = 0; s < S; ++s) {
            const double f = 0.4 + 0.1 * in.next(13);
            p.targetRows.push_back(std::max(1, static_cast<int>(std::round(p.rows * f))));
            p.targetCols.push_back(std::max(1, static_cast<int>(std::round(p.cols * f))));
            p.scales.push_back(s + 1);
        }
        const double overlaps[] = {0, 0.3, 0.7, 1};
        p.maxOverlap = overlaps[in.next(4)];
        p.maxDetections = in.next(4) == 0 ? std::numeric_limits<double>::infinity() : in.next(12);
        p.threshold = in.next(2) ? -std::numeric_limits<double>::infinity() : static_cast<double>(in.next(10)) - 3;
    } else {
        p.rows = p.windowRows;
        p.cols = p.windowCols;
        p.count = static_cast<int>(in.next(4));
        p.images = workload::syntheticPhoto(p.rows, p.cols * std::max(1, p.count), in.next(1000));
        p.images.resize(static_cast<size_t>(p.rows) * p.cols * p.count);
    }
    const int filtering = static_cast<int>(in.next(3));
    const int threads = 1 + static_cast<int>(in.next(3));

    workload::unpackForced(p, filtering, threads);
    runTemplateCore();
    if (coreState.runEnd != coreCompleted) fail("the core did not complete", coreState.runEnd, 0);
    const PlainTemplateResult plain = plainTemplateScores(p);
    const size_t N = p.elementFilter.size();
    if (!p.detect) {
        for (size_t k = 0; k < plain.scores.size(); ++k)
            if (!close(coreState.scores[k], plain.scores[k])) fail("crop score", coreState.scores[k], plain.scores[k]);
        for (size_t i = 0; i < plain.terms.size(); ++i)
            if (!close(coreState.terms[i], plain.terms[i])) fail("crop term", coreState.terms[i], plain.terms[i]);
    } else {
        std::vector<std::vector<double>> maps;
        std::vector<int> rows;
        for (size_t s = 0; s < p.scales.size(); ++s) {
            const size_t n = static_cast<size_t>(coreState.numTops[s]) * coreState.numLefts[s];
            if (n != plain.maps[s].size()) fail("map size", static_cast<double>(n), static_cast<double>(plain.maps[s].size()));
            maps.push_back(n ? std::vector<double>(coreState.maps[s], coreState.maps[s] + n) : std::vector<double>());
            rows.push_back(n ? coreState.numTops[s] : 1);
            for (size_t i = 0; i < n; ++i)
                if (!close(maps[s][i], plain.maps[s][i])) fail("map value", maps[s][i], plain.maps[s][i]);
        }
        const auto list = plainDetectionList(p, maps, rows);
        if (list.size() != coreState.detections.size())
            fail("list length", static_cast<double>(coreState.detections.size()), static_cast<double>(list.size()));
        for (size_t d = 0; d < list.size(); ++d) {
            const CoreDetection& c = coreState.detections[d];
            const double got[6] = {c.score, double(c.top), double(c.left), double(c.height), double(c.width), p.scales[static_cast<size_t>(c.scale)]};
            for (int k = 0; k < 6; ++k)
                if (got[k] != list[d][static_cast<size_t>(k)]) fail("listed detection", got[k], list[d][static_cast<size_t>(k)]);
            const double reference = plain.maps[static_cast<size_t>(c.scale)][static_cast<size_t>(c.index)];
            if (!close(c.score, reference)) fail("listed score", c.score, reference);
            double sum = 0;
            for (size_t n = 0; n < N; ++n) sum += coreState.terms[d * N + n];
            if (!close(sum, c.score)) fail("terms' sum", sum, c.score);
        }
    }
    releaseTemplateCore();
    standin::releaseBlocks();
    return 0;
}
