// Reading and writing workload files (format in workloadFile.h).
#include "workloadFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace workload {

namespace {

using standin::PursuitProblem;
using standin::Values;

// Lets unique_ptr close the stream on each way out, including the throws. unique_ptr skips its
// deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
typedef std::unique_ptr<std::FILE, FileCloser> File;

// An input as read: a numeric array or a cell of them.
struct Entry {
    // Tells which member was filled: elements when true, values when false. scalarOf and cellOf
    // test it before they use either.
    bool isCell = false;
    Values values;
    std::vector<Values> elements;
};

// Puts the word together byte by byte, lowest first, so the result doesn't depend on the machine's
// byte order: 1C 00 00 00 gives 28. Each byte is widened to uint32_t before its shift, which keeps
// the top byte out of an int's sign bit.
uint32_t readWord(std::FILE* f) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) throw std::runtime_error("workload file: truncated");
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Reads the array's own kind word first, so the file must stand at that word and not at the sizes.
// The shape serves only to count the values: a 2 x 3 array comes back as 6 values in file order.
Values readNumeric(std::FILE* f) {
    if (readWord(f) != 0) throw std::runtime_error("workload file: cell element is not a numeric array");
    const uint64_t rows = readWord(f), cols = readWord(f);
    Values v(static_cast<size_t>(rows * cols));
    if (!v.empty() && std::fread(v.data(), sizeof(double), v.size(), f) != v.size())
        throw std::runtime_error("workload file: truncated data");
    return v;
}

Entry readEntry(std::FILE* f) {
    Entry e;
    const long at = std::ftell(f);
    const uint32_t kind = readWord(f);
    if (kind == 0) {
        // The kind word was already consumed to choose the branch; going back lets readNumeric
        // read it again, as it does for a cell's elements.
        std::fseek(f, at, SEEK_SET);
        e.values = readNumeric(f);
    } else if (kind == 1) {
        e.isCell = true;
        const uint32_t n = readWord(f);
        // Cells can't nest: an element of kind 1 makes readNumeric throw.
        for (uint32_t i = 0; i < n; ++i) e.elements.push_back(readNumeric(f));
    } else {
        throw std::runtime_error("workload file: unknown entry kind");
    }
    return e;
}

// An empty array is refused, while a longer one is accepted and gives its first value.
double scalarOf(const Entry& e) {
    if (e.isCell || e.values.empty()) throw std::runtime_error("workload file: expected a numeric scalar");
    return e.values[0];
}

std::vector<Values> cellOf(const Entry& e) {
    if (!e.isCell) throw std::runtime_error("workload file: expected a cell");
    return e.elements;
}

void writeWord(std::FILE* f, uint32_t w) {
    const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
    std::fwrite(b, 1, 4, f);
}

void writeNumeric(std::FILE* f, const Values& v, size_t rows) {
    // rows is only a wish: when it is zero or doesn't divide the length, the values go out as one
    // column. With rows 4, 12 values are written as 4 x 3 but 10 values as 10 x 1. Zero is tested
    // first because the remainder would divide by it.
    if (rows == 0 || v.size() % rows != 0) rows = v.size();
    writeWord(f, 0);
    writeWord(f, static_cast<uint32_t>(rows));
    // rows is still zero here when both the wish and the array are empty, hence the guard against
    // dividing by it.
    writeWord(f, static_cast<uint32_t>(rows == 0 ? 0 : v.size() / rows));
    if (!v.empty()) std::fwrite(v.data(), sizeof(double), v.size(), f);
}

// The same rows applies to each element, and writeNumeric falls back to a column separately for
// those it doesn't fit.
void writeCell(std::FILE* f, const std::vector<Values>& c, size_t rows) {
    writeWord(f, 1);
    writeWord(f, static_cast<uint32_t>(c.size()));
    for (const Values& v : c) writeNumeric(f, v, rows);
}

}  // namespace

PursuitProblem readWorkloadFile(const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) throw std::runtime_error("workload file: cannot open " + path);
    char magic[4];
    if (std::fread(magic, 1, 4, f.get()) != 4 || std::memcmp(magic, "SPWL", 4) != 0)
        throw std::runtime_error("workload file: not a workload file: " + path);
    if (readWord(f.get()) != 1) throw std::runtime_error("workload file: unknown version");
    const uint32_t count = readWord(f.get());
    // Guarantees that in[0] to in[27] exist below. Inputs beyond the 28th are read but not used.
    if (count < 28) throw std::runtime_error("workload file: fewer than 28 inputs");
    std::vector<Entry> in;
    for (uint32_t i = 0; i < count; ++i) in.push_back(readEntry(f.get()));

    PursuitProblem p;
    // Inputs are known by position alone, so these indices must keep step with the order of writes
    // in writeWorkloadFile.
    p.numImages = scalarOf(in[0]);
    p.numFilters = scalarOf(in[1]);
    p.numOrientations = scalarOf(in[2]);
    p.numSquareFilters = scalarOf(in[3]);
    p.sineResponses = cellOf(in[4]);
    p.cosineResponses = cellOf(in[5]);
    p.scoreMaps = cellOf(in[6]);
    p.pairSinSin = cellOf(in[7]);
    p.pairSinCos = cellOf(in[8]);
    p.pairCosSin = cellOf(in[9]);
    p.pairCosCos = cellOf(in[10]);
    if (in[11].isCell) throw std::runtime_error("workload file: half sizes must be numeric");
    p.halfSizes = in[11].values;
    p.rows = scalarOf(in[12]);
    p.cols = scalarOf(in[13]);
    p.sineKernels = cellOf(in[14]);
    p.cosineKernels = cellOf(in[15]);
    p.sketchTemplates = cellOf(in[16]);
    if (in[17].isCell) throw std::runtime_error("workload file: the common sketch must be numeric");
    p.commonSketch = in[17].values;
    p.commonScaleSketches = cellOf(in[18]);
    p.reconstructions = cellOf(in[19]);
    p.imageScaleSketches = cellOf(in[20]);
    p.imageSketches = cellOf(in[21]);
    p.lineHalfLength = scalarOf(in[22]);
    p.orientationJitter = scalarOf(in[23]);
    p.maxSelections = scalarOf(in[24]);
    p.overlapThreshold = scalarOf(in[25]);
    p.saturation = scalarOf(in[26]);
    p.stopThreshold = scalarOf(in[27]);
    return p;
}

void writeWorkloadFile(const std::string& path, const PursuitProblem& p) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error("workload file: cannot create " + path);
    // The problem holds its maps as flat values, so their row count has to be supplied from here.
    const size_t rows = static_cast<size_t>(p.rows);
    std::fwrite("SPWL", 1, 4, f.get());
    writeWord(f.get(), 1);
    writeWord(f.get(), 28);
    for (double v : {p.numImages, p.numFilters, p.numOrientations, p.numSquareFilters}) writeNumeric(f.get(), {v}, 1);
    for (const auto* c : {&p.sineResponses, &p.cosineResponses, &p.scoreMaps}) writeCell(f.get(), *c, rows);
    // With rows 1, each element is written as a 1 x n row.
    for (const auto* c : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos}) writeCell(f.get(), *c, 1);
    writeNumeric(f.get(), p.halfSizes, p.halfSizes.size());
    writeNumeric(f.get(), {p.rows}, 1);
    writeNumeric(f.get(), {p.cols}, 1);
    for (const auto* c : {&p.sineKernels, &p.cosineKernels, &p.sketchTemplates}) writeCell(f.get(), *c, 1);
    writeNumeric(f.get(), p.commonSketch, rows);
    for (const auto* c : {&p.commonScaleSketches, &p.reconstructions, &p.imageScaleSketches, &p.imageSketches})
        writeCell(f.get(), *c, rows);
    for (double v : {p.lineHalfLength, p.orientationJitter, p.maxSelections, p.overlapThreshold, p.saturation,
                     p.stopThreshold})
        writeNumeric(f.get(), {v}, 1);
    // A failed write leaves the stream's error indicator set, so this one test stands for the
    // unchecked fwrite calls above.
    if (std::ferror(f.get())) throw std::runtime_error("workload file: write failed: " + path);
}

}  // namespace workload
