// The sizes of learning's preparation, for both front ends (spCommonSize,
// spCheckOptions, spWorkingSize, spFreeMemory; sharedpursuit's
// common_size, working_size, learning_options, free_memory): the size the
// images are brought to and filtered at, the checks that the filters and
// their search fit in them and that the work fits in memory, with the
// words of their refusals and notes, and the memory the process can use.
// No host header.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_LEARNINGSIZES_H
#define SHAREDPURSUIT_TOOLKITENGINE_LEARNINGSIZES_H

#include <string>
#include <vector>

#include "optionsTable.h"

// The learning options the sizes depend on, checked one by one already
// (spOptionTable / the options table); squareHalfSizes has numSquareFilters
// entries; imageSize is empty or [rows cols].
struct SizeOptions {
    std::vector<double> imageSize;
    double maxImageSide = 0, minImageSide = 0;
    std::vector<double> halfSizes, squareHalfSizes;
    int numOrientations = 1, numScales = 1, numSquareFilters = 0;
    int L = 0;
};

// Rows and columns, whole numbers held as doubles: a size scaled up for
// filtering can pass any int.
struct Size2 {
    double rows = 0, cols = 0;
};

// What the process can allocate: the smallest of the system's available
// memory (MemAvailable), the room under the address-space limit (less what
// is mapped and about 16 MB a core for the threads' stacks and scratch)
// and the room under the data-size limit; NaN where nothing is known.
// source names the one that binds: "free memory", "room under the
// address-space limit" or "room under the data-size limit".
struct ProcessMemory {
    double bytes;
    const char* source;
};
ProcessMemory processMemory();

// The size the images are filtered at: when the shorter side of inputSize
// is below minImageSide, both sides scaled by minImageSide over it
// (rounded, at least 1); otherwise, or with minImageSide 0, inputSize.
Size2 workingSize(Size2 inputSize, double minImageSide);

// The bytes of the filter bank's four pair tables, before they are made:
// filters of half sizes h and h2 have four windows of (2 (h + h2) + 1)^2
// doubles, each with about 100 bytes of bookkeeping.
double bankBytes(const SizeOptions& o);

// The bytes the preparation and the run hold at their peak for K images
// filtered at rows x cols (see the definition for the measurements).
double preparationBytes(double K, double rows, double cols, const SizeOptions& o, double pairBytes);

// The checks of the sizes the options imply, with available bytes (NaN:
// memory not checked): every filter and its search fit in the largest
// images the options let through, the filter bank's pair tables (when
// withPairs) and one image at the smallest size allowed fit in memory. A
// refusal gives the option's name (camelCase) and what it must be, written
// for idiom; an empty name when all is well.
struct SizeRefusal {
    std::string name, accepted;
};
SizeRefusal checkLearningSizes(const SizeOptions& o, double available, bool withPairs, OptionIdiom idiom);

// How K images of the given sizes (names '' when not read from files) are
// brought to one size: target (imageSize, or the first image's size
// shrunk so that its longer side is at most maxImageSide) and working
// (workingSize of it). When they are too small for the filters and their
// search, tooSmall holds the message of sharedPursuit:imageTooSmall and
// nothing else is set. searchNote says which filters have no room to
// search, resizeNote how the images were brought to the size (either '').
struct CommonSizePlan {
    Size2 target, working;
    std::string tooSmall, searchNote, resizeNote;
};
CommonSizePlan planCommonSize(const std::vector<Size2>& sizes, const std::vector<std::string>& names,
                              const SizeOptions& o, OptionIdiom idiom);

// What a step that needs bytes of the available ones (NaN: unknown; source
// names them, e.g. "free memory") is told: above 90% it is refused
// (memoryRefused: sharedPursuit:notEnoughMemory), above half warned
// (memoryWarned: sharedPursuit:largeMemory), both with the figures and
// remedy (how to need less; empty: learning's advice); a gigabyte or more
// below half (or of unknown memory) gives a note with the figures
// (memoryNoted). what names the step, e.g. "preparing 4 images of 800 x 800
// with 34 filters".
enum MemoryLevel { memoryFine, memoryNoted, memoryWarned, memoryRefused };
struct MemoryVerdict {
    MemoryLevel level;
    double share;  // bytes over available
    std::string text;
};
MemoryVerdict memoryVerdict(double bytes, double available, const std::string& source, const std::string& what,
                            const std::string& remedy, OptionIdiom idiom);

// A number of bytes in MB or GB, for messages ("512 MB", "1.5 GB").
std::string bytesText(double bytes);

#endif
