// The calibration of a template against background, for both front ends
// (the toolkit's spTemplate and sharedpursuit.template, through
// spTemplateCore('backgroundTable' | 'backgroundHistogram' | 'calibrate',
// ...)); no host header. The front ends read the files and the options and
// assemble the template; the numbers are made here once:
//
// - the stored background table (toolkit/private/background/table.txt):
//   its parse, its checks and the distribution at the stored scale-up
//   nearest in log to a template's;
// - the binned distribution of responses computed at run time (for options
//   the table does not cover);
// - the exponential tilt of each element filter's background distribution
//   to the element's mean response over the learning images, which gives
//   the element's weight and offset.
//
// Every sum runs left to right, as the toolkit summed before.
#ifndef SHAREDPURSUIT_TOOLKITENGINE_TEMPLATECALIBRATION_H
#define SHAREDPURSUIT_TOOLKITENGINE_TEMPLATECALIBRATION_H

#include <cstddef>
#include <string>
#include <vector>

// The stored distributions: at each of the increasing positive scale-ups
// ratios[i], filter m's probabilities of the bins centred at centres are
// q[i][m * B + b] (B = centres.size(), the numbers as written).
struct BackgroundTable {
    std::vector<double> ratios, centres;
    std::vector<std::vector<double>> q;
    size_t numFilters = 0;
};

// The table in text: '#' lines and blank lines skipped, a header
// "ratio filter c1 ... cB" of increasing finite centres, then one line
// "ratio filter q1 ... qB" per filter 0, 1, ... at each ratio. False, with
// what is wrong in fault, for a text that is not such a table.
bool parseBackgroundTable(const std::string& text, BackgroundTable& table, std::string& fault);

// The index of the stored ratio nearest to scaleUp in log (the first on a
// tie).
size_t nearestRatio(const BackgroundTable& table, double scaleUp);

// The distributions at ratios[i], each filter's probabilities divided by
// their sum (stored to six digits), M x B row m filter m's, column-major.
std::vector<double> storedDistribution(const BackgroundTable& table, size_t i);

// The bins of backgroundHistogram: B centres of width T / B from 0 to T.
const size_t backgroundBins = 60;
std::vector<double> histogramCentres(double T);

// The distribution of the samples values (clipped to [0, T]) over the
// bins, each count raised by 0.5 so that no bin has probability 0 (a
// response never seen on background still has a finite likelihood
// ratio); backgroundBins probabilities summing to 1.
std::vector<double> backgroundHistogram(const std::vector<double>& values, double T);

// The exponential tilt p(v) = q(v) exp(lambda v) / Z(lambda) of q (over
// centres, normalised here) whose mean is target, and logZ = log
// Z(lambda), so that log p(v) / q(v) = lambda v - logZ. The mean grows
// with lambda (its derivative is the tilted variance): Newton steps inside
// a shrinking bracket, bisecting whenever a step would leave it. A target
// beyond the centres' range gives the nearest end of lambda's range,
// +-50 / max |centre|.
struct Tilt {
    double lambda = 0, logZ = 0;
};
Tilt exponentialTilt(const std::vector<double>& q, const std::vector<double>& centres, double target);

// Each element's weight (lambda) and offset (-logZ): raw N x K
// (column-major) the elements' saturated responses in the K learning
// images, filters[n] element n's filter (from 0) and q (M x B,
// column-major) the filters' background distributions over centres. The
// target of element n is its mean response, the sum of its row over K.
void calibrateElements(const double* raw, size_t N, size_t K, const std::vector<size_t>& filters,
                       const double* q, size_t M, const std::vector<double>& centres, std::vector<double>& weights,
                       std::vector<double>& offsets);

#endif
