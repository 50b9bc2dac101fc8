// Benchmark: the module against the plain driver on one workload, in one run.
//
//   pursuitBench [--size standard|large] [--seed N] [--workload FILE] [--repeat N]
//                [--stop-threshold T | --prune-share S] [--threads N] [--module-only]
//
// The workload's own stop threshold is used (for a toolkit workload, the
// toolkit's default); --stop-threshold replaces it, and --prune-share S sets
// it so that the first pass prunes the share S of the candidates (the
// S-quantile of the first-pass averages).
//
// With --workload the inputs come from a file written by makeWorkload.m (the
// toolkit's preparation); otherwise from the synthetic generator of the given
// size. The module runs single-threaded (SHAREDPURSUIT_THREADS=1) and on all
// cores (or --threads N), each the best of --repeat runs. Prints the time of
// each, the ratios against the plain driver, the speed-up of all cores over
// one, the share of the first full scan in the single-threaded run (timed
// inside the module), the peak host memory of each, and whether every run
// left arrays, outputs and printed text identical to the plain driver's.
// Exits with status 1 when they differ. --module-only skips the plain driver
// (for profiling).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "plainPursuit.h"
#include "pursuitOps.h"
#include "syntheticWorkload.h"
#include "workloadFile.h"

namespace {

using standin::CallResult;
using standin::PursuitProblem;

struct Run {
    CallResult call;
    double seconds = 0;
    PursuitProblem results;
    std::vector<std::vector<double>> outputs;
};

// One call on fresh copies of the inputs; the written arrays are read back
// into a copy of the problem, the outputs into plain vectors.
Run runOnce(const PursuitProblem& p, bool plain) {
    standin::Workspace ws;
    std::vector<mxArray*> in = standin::buildInputs(p);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    run.call = plain ? standin::callPlain(in, 2) : standin::callModule(in, 2);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!run.call.ok) throw std::runtime_error("call failed: " + run.call.errorMessage);
    run.results = p;
    standin::readResults(in, run.results);
    for (mxArray* out : run.call.outputs) run.outputs.push_back(standin::values(out));
    run.call.outputs.clear();
    return run;
}

bool sameOutputs(const Run& a, const Run& b) {
    if (a.outputs.size() != b.outputs.size()) return false;
    for (size_t i = 0; i < a.outputs.size(); ++i)
        if (a.outputs[i].size() != b.outputs[i].size() ||
            (!a.outputs[i].empty() &&
             std::memcmp(a.outputs[i].data(), b.outputs[i].data(), a.outputs[i].size() * sizeof(double)) != 0))
            return false;
    return true;
}

size_t countLines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

double prunedShare(const std::vector<double>& averages, double threshold) {
    const size_t pruned = static_cast<size_t>(
        std::count_if(averages.begin(), averages.end(), [&](double a) { return a < threshold; }));
    return averages.empty() ? 0.0 : static_cast<double>(pruned) / static_cast<double>(averages.size());
}

// A run of the module with the given thread count, the best of `repeat`;
// the first-scan time of that run.
Run runModule(const PursuitProblem& p, int threads, int repeat, RunTimes* times) {
    const std::string count = std::to_string(threads);
    setenv("SHAREDPURSUIT_THREADS", count.c_str(), 1);
    Run best = runOnce(p, false);
    *times = lastRunTimes;
    for (int r = 1; r < repeat; ++r) {
        Run again = runOnce(p, false);
        if (again.seconds < best.seconds) {
            best = std::move(again);
            *times = lastRunTimes;
        }
    }
    return best;
}

void printRun(const char* name, const Run& r, const RunTimes& t) {
    std::printf("%-20s %8.4f s   peak memory %6.1f MB   first full scan %6.4f s (%4.1f %%)\n", name, r.seconds,
                megabytes(static_cast<double>(r.call.peakAllocatedBytes)), t.firstScan,
                100.0 * t.firstScan / r.seconds);
    std::printf("%-20s   tables and threads %6.4f s, commits %6.4f s, rescoring %6.4f s, projections %6.4f s, "
                "first index and pruning, joining %6.4f s, host call and argument checks %6.4f s\n",
                "", t.setup, t.commits, t.rescoring, t.projections,
                t.whole - (t.setup + t.firstScan + t.commits + t.rescoring + t.projections), r.seconds - t.whole);
}

bool sameAs(const Run& a, const Run& b) {
    return a.call.printed == b.call.printed && standin::sameResultBits(a.results, b.results) && sameOutputs(a, b);
}

}  // namespace

int main(int argc, char** argv) {
    std::string size = "standard", file;
    unsigned seed = 1;
    int repeat = 3, threads = 0;
    bool moduleOnly = false;
    double stopThreshold = std::numeric_limits<double>::quiet_NaN(), pruneShare = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) size = argv[++i];
        else if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--workload" && i + 1 < argc) file = argv[++i];
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--stop-threshold" && i + 1 < argc) stopThreshold = std::strtod(argv[++i], nullptr);
        else if (a == "--prune-share" && i + 1 < argc) pruneShare = std::strtod(argv[++i], nullptr);
        else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--module-only") moduleOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--size standard|large] [--seed N] [--workload FILE] [--repeat N] "
                         "[--stop-threshold T | --prune-share S] [--threads N] [--module-only]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        PursuitProblem p;
        std::string source;
        if (!file.empty()) {
            p = workload::readWorkloadFile(file);
            source = "toolkit workload " + file;
        } else {
            const workload::WorkloadSize ws = size == "large" ? workload::largeSize() : workload::standardSize();
            if (size != "large" && size != "standard") throw std::runtime_error("unknown size " + size);
            p = workload::syntheticWorkload(ws, seed);
            source = "synthetic " + ws.name + " workload, seed " + std::to_string(seed);
        }
        const std::vector<double> averages = workload::firstPassAverages(p);
        if (stopThreshold == stopThreshold) p.stopThreshold = stopThreshold;
        if (pruneShare >= 0 && !averages.empty()) {
            std::vector<double> sorted = averages;
            const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(pruneShare * sorted.size()));
            std::nth_element(sorted.begin(), sorted.begin() + i, sorted.end());
            p.stopThreshold = sorted[i];
        }
        if (threads == 0) {
            unsetenv("SHAREDPURSUIT_THREADS");
            threads = configuredThreadCount();
        }
        const double K = p.numImages, M = p.numFilters;
        const double scoreMapBytes = K * M * p.rows * p.cols * sizeof(double);
        std::printf("%s: K = %g, M = %g, %g x %g, L = %g, J = %g, maxSelections = %g\n", source.c_str(), K, M, p.rows,
                    p.cols, p.lineHalfLength, p.orientationJitter, p.maxSelections);
        std::printf("stop threshold %g: the first pass prunes %.1f %% of %zu candidates\n", p.stopThreshold,
                    100.0 * prunedShare(averages, p.stopThreshold), averages.size());
        std::fflush(stdout);

        Run plain;
        if (!moduleOnly) plain = runOnce(p, true);
        RunTimes timesOne{}, timesAll{};
        const Run one = runModule(p, 1, repeat, &timesOne);
        const Run all = runModule(p, threads, repeat, &timesAll);
        unsetenv("SHAREDPURSUIT_THREADS");

        const size_t commits = one.outputs.empty() ? 0 : one.outputs[0].size() / 4;
        std::printf("passes %zu, commits %zu\n", countLines(one.call.printed), commits);
        if (!moduleOnly)
            std::printf("%-20s %8.4f s   peak memory %6.1f MB\n", "plain driver", plain.seconds,
                        megabytes(static_cast<double>(plain.call.peakAllocatedBytes)));
        printRun("module, 1 thread", one, timesOne);
        const std::string allName = "module, " + std::to_string(threads) + " threads";
        printRun(allName.c_str(), all, timesAll);
        if (!moduleOnly) {
            std::printf("ratio plain / module: %.1f x single-threaded, %.1f x on %d threads\n",
                        plain.seconds / one.seconds, plain.seconds / all.seconds, threads);
        }
        std::printf("%d threads against 1: %.2f x\n", threads, one.seconds / all.seconds);
        const double base = moduleOnly ? 0.0 : static_cast<double>(plain.call.peakAllocatedBytes);
        for (const Run* r : {&one, &all}) {
            const double extra = static_cast<double>(r->call.peakAllocatedBytes) - base;
            std::printf("extra memory (%s)  %8.1f MB   %5.1f %% of the score maps (%.1f MB)\n",
                        r == &one ? "1 thread " : "all      ", megabytes(extra), 100.0 * extra / scoreMapBytes,
                        megabytes(scoreMapBytes));
        }
        const bool sameThreads = sameAs(one, all);
        if (moduleOnly) {
            std::printf("identical results, 1 and %d threads: %s\n", threads, sameThreads ? "yes" : "NO");
            return sameThreads ? 0 : 1;
        }
        const bool sameText = plain.call.printed == one.call.printed;
        const bool sameArrays = standin::sameResultBits(plain.results, one.results);
        const bool sameOut = sameOutputs(plain, one);
        std::printf("identical results: arrays %s, outputs %s, printed text %s; %d threads as 1: %s\n",
                    sameArrays ? "yes" : "NO", sameOut ? "yes" : "NO", sameText ? "yes" : "NO", threads,
                    sameThreads ? "yes" : "NO");
        return sameText && sameArrays && sameOut && sameThreads ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pursuitBench: %s\n", e.what());
        return 2;
    }
}
