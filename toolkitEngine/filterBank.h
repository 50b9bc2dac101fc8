// The filter bank of the toolkit: the Gabor sine and cosine pairs of every
// scale and orientation, the centre-surround square filters, the sketch
// templates and the pair tables of explaining away. One implementation for
// both front ends (toolkit/spFilterBank.m and sharedpursuit.filters, through
// spTemplateCore('filterBank', ...)); no host header. toolkit/spFilterBank.m
// documents the filters, their numbering and the tables.
//
// Every window is a (2h+1) x (2h+1) column-major array indexed by (row
// offset + h, column offset + h). The values are computed with the same
// expressions, in the same order of operations, as the toolkit's Octave
// implementation (tests/oracle/plainFilterBank.m), so both give the same
// bits.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_FILTERBANK_H
#define SHAREDPURSUIT_TOOLKITENGINE_FILTERBANK_H

#include <cstddef>
#include <vector>

// What the bank is made from: the filter-bank options, already checked.
struct BankShape {
    int numOrientations = 8;
    int numScales = 2;
    int numSquareFilters = 0;
    std::vector<int> halfSizes;        // one per scale
    std::vector<int> squareHalfSizes;  // one per square filter
    double gaborAcross = 0.25, gaborAlong = 0.4, gaborWavelength = 4, surroundRatio = 2;
    bool barAcrossLine = true;  // barDirection 'normal' (true) or 'line'
};

// The filters, numbered from 0: m = q * numOrientations + o for scale q and
// orientation o, then the square filters.
struct FilterBank {
    int numFilters = 0;
    int numOrientations = 0, numScales = 0, numSquareFilters = 0;
    int moduleNumScales = 0;  // floor((1 + M) / numOrientations)
    std::vector<int> halfSizes, slot;
    std::vector<double> lineAngle, orientation;  // NaN for square filters
    std::vector<bool> isSquare;
    std::vector<std::vector<double>> sineKernels, cosineKernels, templates;
};

// The kernels, templates and numbering of the bank (no pair tables).
FilterBank makeFilterBank(const BankShape& shape);

// The side of the pair windows of filters m and m2: 2 (h(m) + h(m2)) + 1.
int pairSide(const FilterBank& bank, int m, int m2);

// The pair tables of filter m with filter m2, each pairSide^2 values
// written (column-major) at the four targets: sin-sin, sin-cos, cos-sin,
// cos-cos, where pairAB(d) = sum_p A_m(p) B_m2(p - d) at index d + h(m) +
// h(m2) of each dimension.
void pairTables(const FilterBank& bank, int m, int m2, double* const targets[4]);

// out (side (wa + wb - 1)^2, column-major, overwritten) = sum_p a(p) b(p - d)
// at index d + (wa - 1) / 2 + (wb - 1) / 2: the full correlation of the wa x
// wa window a with the wb x wb window b, its terms added in the order of a
// full 2-D convolution of a with b turned half a turn (a's columns, then
// b's rows).
void fullCorrelation(const double* a, int wa, const double* b, int wb, double* out);

#endif
