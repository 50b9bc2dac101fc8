// The filter-bank call of spTemplateCore:
//
//   [numbers, kernels, pairs] = spTemplateCore('filterBank', opts, withPairs)
//
// opts holds the checked filter-bank options (numOrientations, numScales,
// numSquareFilters, halfSizes, squareHalfSizes, gaborAcross, gaborAlong,
// gaborWavelength, surroundRatio, barDirection; other fields are ignored).
// numbers is 5 x M: halfSizes, slot, lineAngle, orientation, isSquare of
// each filter; kernels is 3 x M: the sine kernel, cosine kernel and sketch
// template of each filter; pairs is 1 x 4: the M x M cells of sin-sin,
// sin-cos, cos-sin and cos-cos pair windows (element m + m2 * M + 1 for
// filters m and m2), or four 0 x 0 cells when withPairs is false. The
// tables are computed on the core's workers (SHAREDPURSUIT_THREADS), a
// column of filters m2 each; the values do not depend on the count. A call
// it cannot make is sharedPursuit:badCoreInput naming the input. A bank
// larger than the memory the process can use (its windows and, with
// withPairs, its tables) is sharedPursuit:outOfMemory before anything is
// made; an interrupt (sharedPursuit:interrupted) or a failed allocation
// (sharedPursuit:outOfMemory) returns nothing.
#include "subCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "../templateCore/coreSteps.h"
#include "../templateCore/templateCore.h"
#include "../toolkitEngine/filterBank.h"
#include "../toolkitEngine/optionsTable.h"
#include "../host/hostPlatform.h"
#include "coreServices.h"
#include "entryArguments.h"

namespace {

const char* const call = "spTemplateCore('filterBank', ...)";
#define refuseBank(...) refuseCoreInput(call, __VA_ARGS__)

double finiteScalar(const mxArray* opts, const char* name) {
    return numberField(call, opts, "opts", name, -HUGE_VAL, HUGE_VAL, false, true);
}

// The filters' counts and half sizes stay where the bank's windows and
// tables can be indexed with int.
std::vector<int> wholeNumbers(const mxArray* opts, const char* name, size_t count, int low, int high) {
    const mxArray* f = requiredField(call, opts, "opts", name);
    if (!isRealDouble(f) || mxGetNumberOfElements(f) != count)
        refuseBank("opts.%s must be %zu real double value%s", name, count, count == 1 ? "" : "s");
    std::vector<int> values(count);
    for (size_t i = 0; i < count; ++i) {
        const double v = mxGetPr(f)[i];
        if (!isWholeIn(v, low, high)) refuseBank("opts.%s must hold whole numbers from %d to %d", name, low, high);
        values[i] = static_cast<int>(v);
    }
    return values;
}

BankShape readShape(const mxArray* opts) {
    expectStruct(call, opts, "opts");
    BankShape s;
    // The options' own ranges (the options table).
    const auto count = [&](const char* name) {
        const OptionRow& r = *findOption("learning", name);
        return wholeNumbers(opts, name, 1, static_cast<int>(r.least), static_cast<int>(r.most))[0];
    };
    s.numOrientations = count("numOrientations");
    s.numScales = count("numScales");
    s.numSquareFilters = count("numSquareFilters");
    s.halfSizes = wholeNumbers(opts, "halfSizes", static_cast<size_t>(s.numScales), 1, 100000);
    s.squareHalfSizes = wholeNumbers(opts, "squareHalfSizes", static_cast<size_t>(s.numSquareFilters), 1, 100000);
    s.gaborAcross = finiteScalar(opts, "gaborAcross");
    s.gaborAlong = finiteScalar(opts, "gaborAlong");
    s.gaborWavelength = finiteScalar(opts, "gaborWavelength");
    s.surroundRatio = finiteScalar(opts, "surroundRatio");
    const std::string bar = textOf(requiredField(call, opts, "opts", "barDirection"));
    if (bar != "normal" && bar != "line") refuseBank("opts.barDirection must be 'normal' or 'line'");
    s.barAcrossLine = bar == "normal";
    return s;
}

// An array the host could not make ends the call with sharedPursuit:outOfMemory.
[[noreturn]] void noRoom(size_t bytes) {
    stopCoreThreads();
    endCoreCall();
    mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: could not allocate the filter bank (%zu bytes)",
                      bytes);
    std::abort();  // not reached
}

template <class Make>
mxArray* made(Make make, size_t bytes) {
    mxArray* a = hostArrayOrNull([&] { return make(); });
    if (a == nullptr) noRoom(bytes);
    return a;
}

mxArray* newCells(size_t rows, size_t cols) {
    return made([&] { return mxCreateCellMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols)); },
                rows * cols * sizeof(void*));
}

mxArray* newWindow(size_t side) {
    return made([&] { return mxCreateUninitNumericMatrix(static_cast<mwSize>(side), static_cast<mwSize>(side),
                                                         mxDOUBLE_CLASS, mxREAL); },
                side * side * sizeof(double));
}

mxArray* copyOf(const std::vector<double>& values, size_t side) {
    mxArray* a = newWindow(side);
    if (!values.empty()) std::memcpy(mxGetPr(a), values.data(), values.size() * sizeof(double));
    return a;
}

// The bytes the call holds at its peak: every kernel and template twice
// (the engine's and the host's copies), the nine windows of work of the
// largest filter, and the four pair windows of every pair of filters.
double bankBytes(const BankShape& shape, bool withPairs) {
    std::vector<double> sides;
    for (int q = 0; q < shape.numScales; ++q)
        for (int o = 0; o < shape.numOrientations; ++o) sides.push_back(2.0 * shape.halfSizes[static_cast<size_t>(q)] + 1);
    for (int h : shape.squareHalfSizes) sides.push_back(2.0 * h + 1);
    double windows = 0, largest = 0, pairs = 0;
    for (double a : sides) {
        windows += a * a;
        largest = std::max(largest, a * a);
        for (double b : sides) pairs += withPairs ? (a + b - 1) * (a + b - 1) : 0;
    }
    return 8 * (6 * windows + 9 * largest + 4 * pairs);
}

// One unit per filter m2: the pair tables of every filter m with it.
struct PairJob {
    const FilterBank* bank;
    std::vector<double*> targets;  // 4 per pair, pair m + m2 * M
};

void pairColumn(int m2, int, void* context) {
    const PairJob& job = *static_cast<const PairJob*>(context);
    const int M = job.bank->numFilters;
    for (int m = 0; m < M; ++m)
        pairTables(*job.bank, m, m2, job.targets.data() + 4 * (static_cast<size_t>(m) + static_cast<size_t>(m2) * M));
}

}  // namespace

void bankEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    expectCall(call, nrhs == 3 && nlhs <= 3, "[numbers, kernels, pairs] = spTemplateCore('filterBank', opts, withPairs)");
    const BankShape shape = readShape(prhs[1]);
    const mxArray* w = prhs[2];
    if (!(mxIsLogical(w) || isRealDouble(w)) || mxGetNumberOfElements(w) != 1 ||
        !(mxGetScalar(w) == 0 || mxGetScalar(w) == 1))
        refuseBank("withPairs must be true or false");
    const bool withPairs = mxGetScalar(w) != 0 && nlhs > 2;
    // Refused before anything is made: the windows grow with the square of
    // the half sizes and the pair tables with the square of the count.
    const double bytes = bankBytes(shape, withPairs);
    const double room = static_cast<double>(systemMemoryLimit());
    if (bytes > 0.9 * room)
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory",
                          "out of memory: the filter bank of %d filters%s needs %.0f bytes, more than the %.0f "
                          "this process can use; use fewer orientations, scales or square filters, or smaller "
                          "half sizes",
                          shape.numOrientations * shape.numScales + shape.numSquareFilters,
                          withPairs ? " and its pair tables" : "", bytes, room);

    beginCoreCall();
    FilterBank bank;
    try {
        bank = makeFilterBank(shape);
    } catch (const std::bad_alloc&) {
        mexErrMsgIdAndTxt("sharedPursuit:outOfMemory", "out of memory: no room for the filter bank's kernels");
    }
    const int M = bank.numFilters;
    const size_t count = static_cast<size_t>(M);

    mxArray* numbers = made([&] { return mxCreateDoubleMatrix(5, static_cast<mwSize>(M), mxREAL); }, 5 * count * 8);
    double* n = mxGetPr(numbers);
    for (size_t m = 0; m < count; ++m) {
        const double row[5] = {static_cast<double>(bank.halfSizes[m]), static_cast<double>(bank.slot[m]),
                               bank.lineAngle[m], bank.orientation[m], bank.isSquare[m] ? 1.0 : 0.0};
        for (size_t r = 0; r < 5; ++r) n[r + 5 * m] = row[r];
    }
    mxArray* kernels = nullptr;
    if (nlhs > 1) {
        kernels = newCells(3, count);
        for (size_t m = 0; m < count; ++m) {
            const size_t side = 2 * static_cast<size_t>(bank.halfSizes[m]) + 1;
            mxSetCell(kernels, static_cast<mwIndex>(3 * m), copyOf(bank.sineKernels[m], side));
            mxSetCell(kernels, static_cast<mwIndex>(3 * m + 1), copyOf(bank.cosineKernels[m], side));
            mxSetCell(kernels, static_cast<mwIndex>(3 * m + 2), copyOf(bank.templates[m], side));
        }
    }
    mxArray* pairs = nullptr;
    if (nlhs > 2) {
        pairs = newCells(1, 4);
        PairJob job{&bank, {}};
        if (withPairs) job.targets.assign(4 * count * count, nullptr);
        for (size_t t = 0; t < 4; ++t) {
            mxArray* table = withPairs ? newCells(count, count) : newCells(0, 0);
            for (size_t i = 0; withPairs && i < count * count; ++i) {
                mxArray* window = newWindow(static_cast<size_t>(pairSide(bank, static_cast<int>(i % count),
                                                                        static_cast<int>(i / count))));
                mxSetCell(table, static_cast<mwIndex>(i), window);
                job.targets[4 * i + t] = mxGetPr(window);
            }
            mxSetCell(pairs, static_cast<mwIndex>(t), table);
        }
        if (withPairs) {
            coreState.threads = platformThreadCount();
            const bool completed = runCoreUnits(M, pairColumn, &job);
            stopCoreThreads();
            if (!completed) endCoreCall();
            endUnfinishedRun(call, completed ? coreCompleted : coreInterrupted, 0);
        }
    }
    endCoreCall();
    plhs[0] = numbers;
    if (nlhs > 1) plhs[1] = kernels;
    if (nlhs > 2) plhs[2] = pairs;
}
