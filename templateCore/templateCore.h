// The template core: the scores of a learned template at every placement of
// a photo at several scales (detection), or on a batch of prepared crops
// (scoring). One module-level record, `coreState`, holds the call: the
// adaptor fills its inputs, runTemplateCore() computes, and the adaptor
// reads the outputs. Every large table comes from coreAllocate.
#ifndef SHAREDPURSUIT_TEMPLATECORE_TEMPLATECORE_H
#define SHAREDPURSUIT_TEMPLATECORE_TEMPLATECORE_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum CoreMode { coreScore, coreDetect };
enum CoreRunEnd { coreCompleted, coreInterrupted, coreOutOfMemory };

// One filter of the bank, as the core uses it.
struct CoreFilter {
    int halfSize;               // kernels are (2h+1) x (2h+1)
    const double* sineKernel;   // column-major
    const double* cosineKernel;
    int group;                  // normalisation group
    bool normalising;           // its energy counts in the group's total
    bool searched;              // some element's search reads its map
    bool used;                  // some element has this filter
    std::vector<int> searchFilters;            // maps its search reads (used filters)
    std::vector<int> searchRows, searchCols;   // offsets of its search
};

struct CoreGroup {
    int halfSize;        // inner part of a window starts this far in
    int normalisers;     // how many filters make its total
};

// One detection: score, box in photo pixels, scale number (from 0), and the
// placement's column-major index in the scale's map.
struct CoreDetection {
    double score;
    int top, left, height, width;
    int scale;
    long long index;
};

struct TemplateCoreState {
    // ---- the template ----
    int numFilters = 0;
    std::vector<CoreFilter> filters;
    std::vector<CoreGroup> groups;
    int numElements = 0;
    std::vector<int> elementFilter, elementRow, elementCol;  // rows and columns from 0
    std::vector<double> weights, offsets;
    double saturation = 6, scorePower = 1;
    bool localNormalisation = false;
    int localHalfSize = 0;
    // 'image': a window's level is at least this share of the image's level
    // at the scale (0: none), so that nearly flat windows are not scaled up
    // to look like the object.
    double levelFloor = 0;
    int windowRows = 0, windowCols = 0;

    // ---- the request ----
    CoreMode mode = coreScore;
    int threads = 1;
    // scoring: K images of imageRows x imageCols, column-major, one after another
    // detection: the photo (imageCount 1)
    const double* images = nullptr;
    int imageRows = 0, imageCols = 0, imageCount = 0;
    std::vector<int> targetRows, targetCols;  // per scale
    std::vector<double> scales;
    double threshold = 0, maxDetections = 0, maxOverlap = 0;
    // Filtering: 0 chooses by size, 1 the FFT, 2 direct correlation.
    int filtering = 0;
    // Detection: whether the listed detections' terms are wanted.
    bool wantTerms = true;
    // Detection: whether every scale's map is wanted (else the scores go
    // straight into the list, and no map is held).
    bool wantMaps = true;
    // Detection: a scale whose tables would take more bytes than this (less
    // the photo's own copies, see bandBudget) is resampled, filtered and
    // scored in bands of tile rows that do not.
    size_t bandBytes = size_t(768) << 20;
    // Detection without maps: how many of the best placements the list
    // keeps per worker while the scales run (more are found by running the
    // scales again after the last of them, with eight times as many).
    size_t listPool = 65536;
    // Detection: progress lines once the call has run this long (seconds),
    // a line a scale and, within a scale made in bands, a line a band at
    // most every progressGap seconds.
    double progressAfter = 2, progressGap = 1;
    // The most bytes the call's tables may hold at once (the memory the
    // system has for it); a table beyond it fails as the host's would.
    size_t memoryLimit = SIZE_MAX;

    // ---- outputs ----
    // Scoring: K scores and the N x K terms. Detection: per scale its
    // placement grid and its map (numTops x numLefts, column-major, in
    // storage the adaptor may hand over through mapStorage, else allocated
    // here), the detections and their N x D terms.
    std::vector<double*> mapStorage;
    std::vector<int> numTops, numLefts;
    std::vector<double*> maps;
    std::vector<double> scores;
    std::vector<CoreDetection> detections;
    std::vector<double> terms;  // N values per scored image or detection

    CoreRunEnd runEnd = coreCompleted;
    size_t failedBytes = 0;
};

extern TemplateCoreState coreState;

// Runs the call held in coreState; on return runEnd says how it ended (an
// interrupted or failed call leaves its outputs unset).
void runTemplateCore();

// Gives back every table of the call (after the adaptor has copied the outputs).
// The large unset tables stay mapped for the next call at the same sizes
// (about bandBytes at most; a call at other sizes frees them).
void releaseTemplateCore();

// Unmaps the tables kept between calls (spTemplateCore('release'); the
// library's unloading does it too). Between calls, or before a call's run
// (coreState.memoryLimit, measured with their pages in use, grows by
// what they held).
void coreReleaseKept();
// The bytes kept for the next call, and those the last call took again from
// what an earlier block left (in the call or before it).
size_t coreKeptBytes();
size_t coreReusedBytes();

// About the most bytes the detection described by coreState would hold at
// once, from the sizes it would take its blocks by (the photo's size is
// read, its values are not): the photo handed over, the maps when held, the
// spectra, the workers' scratch, the largest scale's tables or band, the
// list's pools, a resampling's smoothed photo. For a call without terms.
size_t detectionBytes();

// ---- shared procedures of the steps (one file each) ----

// The placements of detection at scale s: numTops, numLefts and the first
// resampled row / column of each window (from 0).
void placementGrid(int s, std::vector<int>& tops, std::vector<int>& lefts);

// The saturated term of element n for the normalised value r.
double elementTerm(int n, double r);
// The terms' exponential, for x in [-708, 708].
double coreExp(double x);

#endif
