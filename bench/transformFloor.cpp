// The least time a detection's filtering can take: only the FFTs that the
// template core makes for the given scales, planned as it plans them (per
// tile one forward transform of 128 x 128 with padded columns, and per
// filter an inverse in two steps: the columns four at a time, then the rows
// whose energies are kept), each thread on its own buffer in its cache,
// with nothing else done, on one thread and on all cores.
//
//   transformFloor [--core C] [--filters M] [--threads T] [--repeats R] ROWSxCOLS ...
//
// C is the tiles' kept core (128 less twice the largest half size and the
// search's reach: 106 for half sizes up to 8 and a reach of 3), M the
// filters (16), T the threads (all online cores); the best of R runs (3).
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const int grid = 128, lead = 132, columnBlock = 4;

struct Plans {
    fftw_plan forward, columns, rows;
    int filters, rowOffset;
};

fftw_plan linesPlan(int n, int stride, int count, int distance, fftw_complex* buffer) {
    fftw_iodim line{n, stride, stride};
    fftw_iodim many{count, distance, distance};
    return fftw_plan_guru_dft(1, &line, 1, &many, buffer, buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
}

double transformsOn(const Plans& p, int threads, long tiles) {
    std::atomic<long> next{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back([&] {
            const size_t n = static_cast<size_t>(lead) * grid;
            fftw_complex* buffer = fftw_alloc_complex(n);
            std::vector<double> input(2 * n, 0.0);
            for (size_t i = 0; i < n; ++i) input[2 * i] = static_cast<double>(i % 7) - 3;
            // Tiles taken from a counter, as the core takes its tiles; each
            // tile's input written afresh (the core copies it from the image),
            // so the values stay finite over the unscaled transforms.
            while (next.fetch_add(1) < tiles) {
                std::memcpy(buffer, input.data(), sizeof(fftw_complex) * n);
                fftw_execute_dft(p.forward, buffer, buffer);
                for (int m = 0; m < p.filters; ++m) {
                    for (int c = 0; c < grid; c += columnBlock)
                        fftw_execute_dft(p.columns, buffer + static_cast<size_t>(c) * lead, buffer + static_cast<size_t>(c) * lead);
                    fftw_execute_dft(p.rows, buffer + p.rowOffset, buffer + p.rowOffset);
                }
            }
            fftw_free(buffer);
        });
    for (std::thread& t : workers) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int core = 106, filters = 16, repeats = 3;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    long tiles = 0;
    for (int i = 1; i < argc; ++i) {
        int rows = 0, cols = 0;
        if (!std::strcmp(argv[i], "--core") && i + 1 < argc) core = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--filters") && i + 1 < argc) filters = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc) repeats = std::atoi(argv[++i]);
        else if (std::sscanf(argv[i], "%dx%d", &rows, &cols) == 2 && rows > 0 && cols > 0)
            tiles += static_cast<long>((rows + core - 1) / core) * ((cols + core - 1) / core);
        else {
            std::fprintf(stderr, "usage: transformFloor [--core C] [--filters M] [--threads T] [--repeats R] ROWSxCOLS ...\n");
            return 2;
        }
    }
    if (tiles == 0 || core < 1 || core > grid || filters < 1 || threads < 1 || repeats < 1) {
        std::fprintf(stderr, "transformFloor: give the scales' sizes, ROWSxCOLS\n");
        return 2;
    }
    const long transforms = tiles * (1 + filters);
    fftw_complex* planned = fftw_alloc_complex(static_cast<size_t>(lead) * grid);
    // Column-major tiles, columns `lead` values apart.
    fftw_iodim dims[2] = {{grid, lead, lead}, {grid, 1, 1}};
    // The energies' rows: the core less the search's reach on each side.
    const int energyRows = std::min(grid, core + 2 * 3), halo = (grid - energyRows) / 2;
    Plans p{fftw_plan_guru_dft(2, dims, 0, nullptr, planned, planned, FFTW_FORWARD, FFTW_ESTIMATE),
            linesPlan(grid, 1, columnBlock, lead, planned), linesPlan(grid, lead, energyRows, 1, planned + halo), filters,
            halo};
    double one = 1e300, all = 1e300;
    for (int r = 0; r < repeats; ++r) {
        one = std::min(one, transformsOn(p, 1, tiles));
        all = std::min(all, transformsOn(p, threads, tiles));
    }
    std::printf("transforms alone: %ld tiles x %d = %ld transforms of %d x %d (best of %d): one thread %.3f s (%.1f us each), "
                "%d threads %.3f s\n",
                tiles, 1 + filters, transforms, grid, grid, repeats, one, 1e6 * one / transforms, threads, all);
    for (fftw_plan q : {p.forward, p.columns, p.rows}) fftw_destroy_plan(q);
    fftw_free(planned);
    return 0;
}
