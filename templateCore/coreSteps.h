// The steps of the template core and the work records they share; only the
// core's own files include this.
#ifndef SHAREDPURSUIT_TEMPLATECORE_CORESTEPS_H
#define SHAREDPURSUIT_TEMPLATECORE_CORESTEPS_H

#include <atomic>
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "../workers/workerPool.h"
#include "coreHost.h"
#include "templateCore.h"

// The loops over a tile's or a column's values, compiled for AVX-512, AVX2
// and the baseline, the widest the processor has taken at load time. Their
// arithmetic is elementwise (+, -, *, /, comparisons; no fused
// multiply-add, no sums across vector lanes), so the width changes the
// speed, never the bits.
// Clones need x86-64, the loader's ifunc (Linux) and GCC (clang makes
// clones of a definition only where the attribute is on every declaration,
// and the callers then miss them); elsewhere the baseline alone.
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute) && defined(__GNUC__) && !defined(__clang__)
#if __has_attribute(target_clones)
#define CORE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
// Without AVX-512 for the complex products: GCC 12 turns a * c - b * d,
// a * d + b * c into fused multiply-adds there (fp-contract off or not).
#define CORE_VECTOR_CLONES_NO_FMA __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef CORE_VECTOR_CLONES
#define CORE_VECTOR_CLONES
#define CORE_VECTOR_CLONES_NO_FMA
#endif

// ---- memory -------------------------------------------------------------

// Thrown by the core's own allocations when the host cannot give a block;
// caught by runTemplateCore, which reports coreOutOfMemory.
struct CoreOutOfMemory {
    size_t bytes;
};

// A zeroed block of n doubles (64-byte aligned, so FFT buffers can use it),
// released with coreFreeBlock; throws CoreOutOfMemory.
double* coreDoubles(size_t n);
// A block of n doubles whose values are not set, for a table every value of
// which is written before it is read (its pages are first touched by the
// workers that write it); released and failing as coreDoubles.
double* coreTableDoubles(size_t n);
void coreFreeBlock(double* block);
// Releases every block of the call still held (after an error or at the end).
void coreFreeAll();
// Unset tables of keptTableBytes() or more (8 MB, those in huge pages) are
// the core's own mappings, kept for the next call at the same sizes up to a
// bound; coreReleaseKept (templateCore.h) unmaps them. Smaller blocks stay
// the host's, whose allocator reuses them without faults. The tests set a
// smaller bound to keep their photos small.
size_t keptTableBytes();
void setKeptTableBytes(size_t bytes);
// At a call's start: counting the bytes it reuses begins (coreReusedBytes).
void coreBeginKept();
// At a call's end, once its blocks are given back: the kept blocks it did
// not use are unmapped, then the largest beyond the bound; with keep false
// every one that waits.
void coreEndKept(bool keep);
// The most bytes the core's tables held at once since the call began
// (runTemplateCore resets it).
size_t coreHeldPeak();
void coreResetHeldPeak();
// The image-sized tables of one image of `pixels` pixels: searched[m] for
// each used filter (null for the others), totals[g] for each group, and
// with 'local' the scratch of the divisors' box sums. With `unset` their
// contents are not cleared (every one is written before it is read, and the
// workers touch their pages first).
void allocateImageTables(size_t pixels, bool unset, std::vector<double*>& searched, std::vector<double*>& totals,
                         double*& scratch);

// ---- threads ------------------------------------------------------------

// Runs units 0 .. numUnits-1 over coreState.threads workers of the call's
// pool (workers/workerPool.h; the calling thread is worker 0). The calling
// thread asks for interrupts before the job and after each of its units;
// once asked to stop no unit starts, and the call returns false.
typedef UnitWork CoreUnit;
inline bool runCoreUnits(int numUnits, CoreUnit work, void* context) {
    return !coreInterruptRequested() && runUnits(numUnits, work, context, coreState.threads, coreInterruptRequested);
}
// Ends the helpers runCoreUnits started (at the end of every call).
inline void stopCoreThreads() { stopWorkers(); }

// Thrown when the user asked to stop; caught by runTemplateCore.
struct CoreStopped {};

inline void runUnitsOrStop(int numUnits, CoreUnit work, void* context) {
    if (!runCoreUnits(numUnits, work, context)) throw CoreStopped{};
}

// ---- resampling (resampling.cpp) -----------------------------------------

// The photo resampled to rows x cols as the toolkit's spResize does
// (smoothing first when shrinking below 0.75), then brought to zero mean
// and unit standard deviation. `spare` (spareDoubles values, may be null)
// is a table free until the resampling ends, used for the smoothed photo
// when it is large enough.
void resampleScale(const double* photo, int photoRows, int photoCols, int rows, int cols, double* out, double* spare,
                   size_t spareDoubles);

// The same band by band, for a scale too large to hold: begin smooths the
// photo when shrinking and makes the image's moments (its values made and
// dropped), then each call writes image rows [first, last) of every column
// normalised into out (leading dimension last - first), the same values as
// resampleScale; end gives back what begin made.
void resampleBandsBegin(const double* photo, int photoRows, int photoCols, int rows, int cols);
void resampleBandRows(int first, int last, double* out);
void resampleBandsEnd();

// ---- filtering (filtering.cpp) --------------------------------------------

// The tiles one image is filtered in: each tile's core is coreRows x coreCols
// pixels; energies are made over the core widened by `reach` on every side
// (the search's reach), from an input region widened further by `halo`
// (the largest kernel half size), zeros beyond the image.
struct TileGeometry {
    int coreRows, coreCols;
    int reach, halo;
    int fftRows, fftCols;     // input region = the FFT grid
    int fftLead;              // the FFT buffers' column length (fftRows or a little more)
    int energyRows, energyCols;
    bool useFft;
};

// Per worker: FFT buffers and the energies of one tile.
struct TileScratch {
    std::complex<double>* spectrum;  // FFT: the tile's input, then its spectrum
    std::complex<double>* output;    // FFT: a filter's product, then its inverse
    double* direct;                  // direct path: padded input
    std::vector<double*> energy;     // per active filter, energyRows x energyCols
    double* across;                  // search scratch
    double* column;                  // one column of a tile's core
};

// Which filters a pass computes, and the group it serves (-1: all).
struct FilterPass {
    std::vector<unsigned char> active;
    int group = -1;
};

// The pass split into one pass per group when every search reads maps of
// its own group only (a tile's tables then stay in the worker's cache),
// otherwise the pass itself.
std::vector<FilterPass> groupPasses(const FilterPass& pass);

// Makes the FFT plans and kernel spectra for the geometry (calling thread).
void prepareFiltering(const TileGeometry& g);
void finishFiltering();
// Whether filter m's kernel spectrum was found real (kept as its real part).
bool realSpectrum(int filter);
void allocateTileScratch(const TileGeometry& g, int workers, std::vector<TileScratch>& scratch);

// Energies of the pass's active filters over the tile whose core starts at
// (row0, col0) of an image of rows x cols pixels.
// With sameTile, the tile is the one the worker's last call filtered: its
// input and spectrum are still in the scratch.
// A band's image holds rows base .. base + ld - 1 of the image (ld 0: the
// whole image, ld = rows, base 0); only the rows the tile reads need be there.
void filterTile(const TileGeometry& g, const FilterPass& pass, const double* image, int rows, int cols, int row0,
                int col0, TileScratch& s, bool sameTile = false, int ld = 0, int base = 0);

// Measured choice of FFT or direct correlation for tiles of this size.
bool fftIsFaster(int coreRows, int coreCols, int halo);

// ---- window normalisation (windowNormalisation.cpp) ----------------------

// Adds the normalising energies of the tile into totals[g] (image-sized,
// leading dimension rows) over the tile's core, divided by each group's count.
// In a band the tables hold image rows base .. base + ld - 1 (ld 0: rows).
void tileTotals(const TileGeometry& g, const TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& totals, int group = -1, int ld = 0, int base = 0);
// 'local': divisors[g] = box mean of the total + 0.1 * image level, in place
// of totals[g].
// With parallel the columns are spread over the workers (calling thread
// only); scratch holds rows x cols values.
void localDivisors(const std::vector<double*>& totals, int rows, int cols, bool parallel, double* scratch);
// 'local': energies of the tile turned into scores (e / divisor)^p.
void localScores(const TileGeometry& g, TileScratch& s, int rows, int cols, int row0, int col0,
                 const std::vector<double*>& divisors, int group = -1);
// The image's level: the mean of group g's total (rows x cols) over its
// inner part (the whole image when nothing is left); <= 0 or NaN gives 1.
double imageLevel(const double* total, int rows, int cols, int group);
// 'image': the totals turned in place into integral images (cumulative
// sums down the columns, then across the rows, as the toolkit's cumsum),
// tile by tile as the tile pass finishes each tile's totals.
// In a band (tile rows firstTileRow .. firstTileRow + tilesDown - 1) the
// tables hold image rows base .. base + ld - 1, and the sums down start
// from `above` (per table, the band above's last row of sums down).
struct IntegralTiles {
    const std::vector<double*>* totals;
    int rows, cols, coreRows, coreCols, tilesDown, tilesAcross;
    int ld = 0, base = 0, firstTileRow = 0;
    const std::vector<double>* above = nullptr;
    std::vector<double> carry;                 // per table and tile row: its last row of sums down
    std::unique_ptr<std::atomic<int>[]> pending;  // per tile: its totals, the tile above, the tile left, not yet met
    std::unique_ptr<std::atomic<unsigned char>[]> integrated;  // per tile: its integral made
    std::vector<int> ready;                    // per worker: a stack of the tiles it is to integrate
};
// Made on the calling thread before the tile pass (the tiles of the pass's grid).
void prepareIntegralTiles(IntegralTiles& j, const std::vector<double*>& totals, int rows, int cols, int coreRows,
                          int coreCols, int workers);
// The same for a band of tile rows [firstTileRow, lastTileRow), its tables
// holding image rows base .. base + ld - 1; above: null for the first band.
void prepareIntegralBand(IntegralTiles& j, const std::vector<double*>& totals, int rows, int cols, int coreRows,
                         int coreCols, int workers, int firstTileRow, int lastTileRow, int ld, int base,
                         const std::vector<double>* above);
// After a band: its last row of sums down, per table (`above` of the next band).
void integralCarry(const IntegralTiles& j, std::vector<double>& out);
// A worker has written every total of `tile` (numbered over the whole tile grid): the tiles whose last
// dependency that was are integrated now, by this worker.
void tileTotalsDone(IntegralTiles& j, int tile, int worker);
// Whether `tile` (numbered over the whole tile grid) is integrated: its
// totals, its searched maps and its integral are written (and so are those
// of the tiles above and left of it in the band).
bool tileIntegrated(const IntegralTiles& j, int tile);
// imageLevel from group g's integral image.
double integralLevel(const double* integral, int rows, int cols, int group);
// The mean of group g's total over the inner part of each window of a
// column of placements (at left, every top of `tops`), from its integral
// image, raised to floor where below it; with floor 0, levels <= 0 or NaN
// give 1.
void windowLevelColumn(const double* integral, int rows, int group, int left, const std::vector<int>& tops,
                       double floor, double* levels);

// ---- element search (elementSearch.cpp) -----------------------------------

// Searched maps of the used filters over the tile's core, written into
// searched[m] (image-sized, leading dimension rows); points beyond the image
// never count.
// In a band the maps hold image rows base .. base + ld - 1 (ld 0: rows).
void searchTile(const TileGeometry& g, TileScratch& s, int rows, int cols, int row0, int col0,
                const std::vector<double*>& searched, int group = -1, int ld = 0, int base = 0);

// ---- placement scores (placementScores.cpp) --------------------------------

// The score of the placement at (top, left) from the searched maps and the
// window levels (one per group; ignored with 'local'); terms (N values) when
// not null.
double placementScore(const std::vector<double*>& searched, int rows, int top, int left, const double* levels,
                      double* terms);
// The scores of a column of placements at left, every top of `tops`, into
// scores (summed element by element as placementScore sums them); levels
// holds numTops values per group; scratch, (1 + groups) x numTops values,
// is the worker's.
void placementColumn(const std::vector<double*>& searched, int rows, int left, const std::vector<int>& tops,
                     const double* levels, double* scratch, double* scores);

// ---- detection list (detectionList.cpp) ------------------------------------

// The maps' blocks the list skips by their maxima: listBlockRows tops of a
// column (fewer at its end), in column order.
constexpr size_t listBlockRows = 64;
// Greedy non-maximum suppression over every scale's map into
// coreState.detections. blockMax, when given, holds each scale's block
// maxima (NaN left out; -inf for a block of NaN).
void listDetections(const std::vector<double>& boxHeights, const std::vector<double>& boxWidths,
                    const std::vector<double*>* blockMax);

// Without maps: while the scales are scored each worker keeps the best
// `keep` placements it scored (after `bound` in the list's order, when
// bounded); at the end the best `keep` of all are listed in order. When an
// eligible placement was left out and the list is not full, the list goes
// on from the last one taken: the scales are scored again (`bound` set,
// `keep` eight times larger).
struct ListCandidate {
    double score;
    unsigned long long key;  // scale << 40 | column-major index
};
struct ListPool {
    size_t keep = 0;
    std::vector<ListCandidate*> buffers;  // per worker, 2 keep
    std::vector<size_t> counts;
    std::vector<ListCandidate> worst;     // per worker: its keep-th best once cut
    std::vector<unsigned char> cut;
    bool bounded = false;
    ListCandidate bound{0, 0};
};
// The buffers for the workers (calling thread).
void preparePool(ListPool& pool, size_t keep);
// Worker `worker` offers n placements of scale s, indices first, first + 1, ...
void poolScores(ListPool& pool, int worker, int scale, size_t first, const double* scores, size_t n);
// Lists the pool's placements into coreState.detections (kept from the last
// call; `grid` holds the list's cells between calls). True when the list is
// done, false when the scales must be scored again for more (the pool then
// bounded at the last one taken and prepared again).
struct ListCells;
bool listFromPool(ListPool& pool, const std::vector<double>& boxHeights, const std::vector<double>& boxWidths,
                  std::shared_ptr<ListCells>& grid);

// ---- the scales and the crops ---------------------------------------------

// The tile geometry of a call: FFT or direct, the search's reach and the
// largest kernel half size among the filters a pass may compute.
TileGeometry tileGeometry(int coreRows, int coreCols, bool detection);
// The filters the passes compute: 'image' one pass (searched and
// normalising), 'local' a pass for the totals and one for the scores.
FilterPass totalsPass();
FilterPass scoresPass();
FilterPass imagePass();

void detectScales();  // detection.cpp
// detectionBytes() once the filters are marked (detection.cpp).
size_t detectionTableBytes();
void scoreCrops();    // scoreMode.cpp

#endif
