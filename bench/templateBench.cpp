// Benchmark of the template core: detection on a synthetic 1280 x 960 photo
// with 16 filters, a 40-element template and 8 scales (0.8x to 1.83x), one
// thread against all cores, the peak memory, and the FFT against direct
// correlation for one scale and for a batch of 64 x 64 crops.
//
//   templateBench [--repeats R] [--threads T] [--skip-single] [--detection-only]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../templateCore/templateCore.h"
#include "templateWorkload.h"

namespace {

// The steady clock is not moved by changes of the system time, so the difference is a true
// duration.
double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Linux reports ru_maxrss in kilobytes. It is the highest value of the whole process so far, so it
// never falls from one measurement to the next.
long peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// The whole call through the adaptor, on `threads` threads; the best of R runs.
double timeCall(const workload::TemplateProblem& p, int threads, int repeats, int nlhs, size_t* peakBytes, size_t* listed) {
    // The thread count reaches the entry through the environment, and the setting remains after
    // the return until the next call replaces it.
    setenv("SHAREDPURSUIT_THREADS", std::to_string(threads).c_str(), 1);
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        // Each repeat gets its own workspace and inputs, built before the clock starts so that
        // only the call is timed.
        standin::Workspace ws;
        std::vector<mxArray*> in = workload::coreInputs(p);
        const auto t0 = std::chrono::steady_clock::now();
        standin::CallResult res = standin::callEntry(templateCoreEntry, {in[0], in[1], in[2]}, nlhs);
        const double t = seconds(t0);
        if (!res.ok) {
            std::fprintf(stderr, "call failed: %s %s\n", res.errorId.c_str(), res.errorMessage.c_str());
            std::exit(1);
        }
        best = std::min(best, t);
        // Peak and list length come from the last repeat, not the fastest one; a null pointer
        // skips them. The second output has a row for each detection and is read only if it was
        // asked for.
        if (peakBytes) *peakBytes = res.peakAllocatedBytes;
        if (listed && nlhs > 1) *listed = mxGetM(res.outputs[1]);
    }
    return best;
}

// The core alone with the filtering forced (1 FFT, 2 direct); best of R.
double timeCore(const workload::TemplateProblem& p, int filtering, int threads, int repeats) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        standin::Workspace ws;
        // Checking and unpacking stay outside the measured time, unlike in timeCall, which times
        // the whole entry.
        workload::unpackForced(p, filtering, threads);
        const auto t0 = std::chrono::steady_clock::now();
        runTemplateCore();
        best = std::min(best, seconds(t0));
        // The core and the blocks are released in every round, after the clock is read, because
        // the next round unpacks afresh.
        releaseTemplateCore();
        standin::releaseBlocks();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 3;
    bool single = true, filtering = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc) repeats = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--skip-single")) single = false;
        else if (!std::strcmp(argv[i], "--detection-only")) filtering = single = false;
    }
    // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
    // used.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) cores = std::atoi(argv[++i]);
    workload::TemplateProblem p = workload::benchmarkProblem();
    std::printf("Detection: %d x %d photo, %zu filters, %zu elements, window %d x %d, %zu scales (%d x %d to %d x %d)\n",
                p.rows, p.cols, p.halfSizes.size(), p.elementFilter.size(), p.windowRows, p.windowCols, p.scales.size(),
                p.targetRows.front(), p.targetCols.front(), p.targetRows.back(), p.targetCols.back());
    size_t peak = 0, listed = 0;
    const double all = timeCall(p, cores, repeats, 2, &peak, &listed);
    std::printf("  maps and list, all %d cores: %.3f s (best of %d), %zu detections, peak core tables %.0f MB, peak RSS %ld MB\n",
                cores, all, repeats, listed, peak / 1048576.0, peakRssMb());
    const double withTerms = timeCall(p, cores, repeats, 3, &peak, nullptr);
    std::printf("  with the detections' terms, all cores: %.3f s, peak core tables %.0f MB\n", withTerms, peak / 1048576.0);
    if (single) {
        // The single-thread call is slow and runs once, so its time is set against the best of
        // several on all cores.
        const double one = timeCall(p, 1, 1, 2, nullptr, nullptr);
        std::printf("  maps and list, one thread: %.3f s, one thread / all cores %.1fx\n", one, one / all);
    }

    if (!filtering) return 0;
    // One scale at the photo's size: FFT against direct correlation.
    workload::TemplateProblem one = p;
    // The three lists describe the same scales entry by entry, so they are cut to one entry
    // together.
    one.targetRows = {p.rows};
    one.targetCols = {p.cols};
    one.scales = {1};
    const double fft = timeCore(one, 1, cores, repeats), direct = timeCore(one, 2, cores, repeats);
    std::printf("One scale (%d x %d), all cores: FFT %.3f s, direct %.3f s, direct / FFT %.1fx\n", p.rows, p.cols, fft, direct,
                direct / fft);

    // 400 crops of 64 x 64 in score mode.
    for (int half : {2, 3, 5, 8}) {
        workload::TemplateProblem crops;
        workload::BankShape shape;
        shape.halfSizes = {half};
        // The bank comes before the elements, whose filters are drawn from the number of filters
        // it holds.
        workload::makeBank(crops, shape);
        workload::placeElements(crops, 40, 3);
        crops.detect = false;
        crops.rows = crops.cols = 64;
        crops.count = 400;
        // Images are stored by columns, so a photo of 64 rows and 64 * 400 columns is already 400
        // crops one after another, with nothing to rearrange.
        crops.images = workload::syntheticPhoto(64, 64 * 400, 5);
        const double cf = timeCore(crops, 1, 1, repeats), cd = timeCore(crops, 2, 1, repeats);
        // Filtering 0 forces neither method and leaves the choice to the core.
        const double ca = timeCore(crops, 0, cores, repeats);
        std::printf("400 crops 64 x 64, 8 filters of half size %d, one thread: FFT %.4f s, direct %.4f s, direct / FFT %.2fx; "
                    "all cores (chosen) %.4f s\n",
                    half, cf, cd, cd / cf, ca);
    }
    return 0;
}
