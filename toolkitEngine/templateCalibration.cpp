// The calibration of a template against background (see
// templateCalibration.h).
#include "templateCalibration.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A newline is absent because tableLines has already split at it, while a NUL byte counts as
// blank, so neither a line's ends nor a word can hold one.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\0'; }

// The text's lines, trimmed, without blank ones and '#' ones.
std::vector<std::string> tableLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The test is <= so that the piece after the last newline is also looked at; when that piece
    // is empty it trims to nothing and is dropped, and start then passes the size and ends the
    // loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t a = start, b = end;
        while (a < b && isSpace(text[a])) ++a;
        while (b > a && isSpace(text[b - 1])) --b;
        if (b > a && text[a] != '#') lines.push_back(text.substr(a, b - a));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        size_t j = i;
        while (j < line.size() && !isSpace(line[j])) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// A decimal number written whole (no hexadecimal), finite.
bool finiteNumber(const std::string& word, double& value) {
    // strtod would read 0x10 as 16, so anything holding an x is refused before it is called.
    if (word.find_first_of("xX") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    // The whole word must be consumed: 1.5abc stops early and fails. An overflowing number comes
    // back infinite, and the words inf and nan also parse, so the finite test below refuses all
    // three.
    if (end != word.c_str() + word.size()) return false;
    return std::isfinite(value);
}

}  // namespace

// Fills table as it reads, so after a false return it may be partly filled and only fault is
// meaningful. On true, centres and ratios are strictly increasing and every distribution has a
// positive sum, which nearestRatio and storedDistribution rely on.
bool parseBackgroundTable(const std::string& text, BackgroundTable& table, std::string& fault) {
    table = BackgroundTable();
    const std::vector<std::string> lines = tableLines(text);
    if (lines.empty()) {
        fault = "it has no header line";
        return false;
    }
    const std::vector<std::string> header = words(lines[0]);
    bool good = header.size() >= 3 && header[0] == "ratio" && header[1] == "filter";
    for (size_t i = 2; good && i < header.size(); ++i) {
        double c = 0;
        good = finiteNumber(header[i], c) && (table.centres.empty() || c > table.centres.back());
        table.centres.push_back(c);
    }
    if (!good) {
        fault = "its header is not \"ratio filter\" and increasing bin centres";
        return false;
    }
    const size_t B = table.centres.size();
    std::vector<std::vector<double>> rows;
    for (size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> w = words(lines[k]);
        std::vector<double> values(w.size());
        bool ok = w.size() == B + 2;
        for (size_t i = 0; ok && i < w.size(); ++i) ok = finiteNumber(w[i], values[i]);
        if (!ok) {
            // The number counts the kept lines with the header as 1, so blank and # lines are not
            // included in it.
            fault = "line " + std::to_string(k + 1) + " of its table does not hold " + std::to_string(B + 2) + " numbers";
            return false;
        }
        rows.push_back(values);
    }
    if (rows.empty()) {
        fault = "it has no distribution";
        return false;
    }
    // The ratios in the order they first appear; then every ratio must hold
    // filters 0, 1, ..., M - 1 in order, the ratios increasing and positive.
    for (const std::vector<double>& r : rows) {
        bool seen = false;
        for (double x : table.ratios) seen = seen || x == r[0];
        if (!seen) table.ratios.push_back(r[0]);
    }
    // R is at least 1 here because rows is not empty. With 6 rows and 2 ratios M is 3, and row 4
    // must hold the second ratio and filter 1; with 7 rows M is still 3, but 3 * 2 is not 7 and
    // the table is refused.
    const size_t R = table.ratios.size(), M = rows.size() / R;
    bool ordered = M * R == rows.size();
    for (size_t i = 0; ordered && i < rows.size(); ++i)
        ordered = rows[i][0] == table.ratios[i / M] && rows[i][1] == static_cast<double>(i % M);
    // Positive ratios are required because nearestRatio takes their logarithm.
    for (size_t i = 0; ordered && i < R; ++i) ordered = table.ratios[i] > 0 && (i == 0 || table.ratios[i] > table.ratios[i - 1]);
    if (!ordered) {
        fault = "its lines are not filters 0, 1, ... at each of increasing positive ratios";
        return false;
    }
    table.numFilters = M;
    // One block per ratio, the B bins of a filter side by side. Values are kept as written;
    // storedDistribution does the scaling to sum 1.
    table.q.assign(R, std::vector<double>(M * B));
    for (size_t i = 0; i < rows.size(); ++i) {
        double sum = 0;
        bool negative = false;
        for (size_t b = 0; b < B; ++b) {
            const double p = rows[i][b + 2];
            negative = negative || p < 0;
            sum += p;
            table.q[i / M][(i % M) * B + b] = p;
        }
        if (negative || !(sum > 0)) {
            fault = "a distribution has a negative probability or none above zero";
            return false;
        }
    }
    return true;
}

// Distance is measured between logarithms, so that factors count and not differences: with ratios
// 1 and 2, a scaleUp of 1.45 picks 2 (0.32 away against 0.37), though 1 is nearer by subtraction.
// On a tie the earlier, smaller ratio stays, and an empty table gives 0.
size_t nearestRatio(const BackgroundTable& table, double scaleUp) {
    const double target = std::log(scaleUp);
    size_t best = 0;
    double distance = INFINITY;
    for (size_t i = 0; i < table.ratios.size(); ++i) {
        const double d = std::fabs(std::log(table.ratios[i]) - target);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

// Turns the bin-by-bin rows of table.q into an M x B column-major array, the layout
// calibrateElements reads, each filter's row divided by its sum.
std::vector<double> storedDistribution(const BackgroundTable& table, size_t i) {
    const size_t M = table.numFilters, B = table.centres.size();
    std::vector<double> q(M * B);
    for (size_t m = 0; m < M; ++m) {
        const double* row = &table.q[i][m * B];
        double sum = 0;
        for (size_t b = 0; b < B; ++b) sum += row[b];
        for (size_t b = 0; b < B; ++b) q[m + b * M] = row[b] / sum;
    }
    return q;
}

// Midpoints of equal bins over [0, T], matching the bins backgroundHistogram counts into; with T
// equal to the number of bins they are 0.5, 1.5, 2.5 and so on.
std::vector<double> histogramCentres(double T) {
    std::vector<double> centres(backgroundBins);
    for (size_t b = 0; b < backgroundBins; ++b)
        centres[b] = (static_cast<double>(b + 1) - 0.5) * (T / static_cast<double>(backgroundBins));
    return centres;
}

std::vector<double> backgroundHistogram(const std::vector<double>& values, double T) {
    const double B = static_cast<double>(backgroundBins);
    std::vector<double> counts(backgroundBins, 0.0);
    for (double x : values) {
        // fmax returns the other argument for a NaN, so a NaN is counted in the first bin, as is
        // anything below 0.
        const double v = std::fmin(std::fmax(x, 0.0), T);
        // Bins are numbered from 1 here. A value equal to T would land in bin B + 1, so it is
        // brought back into the last one.
        const double bin = std::fmin(B, 1 + std::floor(v * (B / T)));
        counts[static_cast<size_t>(bin) - 1] += 1;
    }
    double sum = 0;
    for (double& c : counts) {
        // Half a count in every bin keeps each probability above zero, even where no value fell;
        // with no values at all the result is uniform.
        c += 0.5;
        sum += c;
    }
    for (double& c : counts) c /= sum;
    return counts;
}

namespace {

// The largest of a * centres, as the toolkit's max (NaN skipped).
double largest(const std::vector<double>& a) {
    double top = -INFINITY;
    bool any = false;
    for (double x : a)
        if (!std::isnan(x) && (!any || x > top)) {
            top = x;
            any = true;
        }
    return any ? top : NAN;
}

// Mean and variance of the centres under q reweighted by exp(lambda * centre). The variance is
// also the slope of the mean in lambda, which exponentialTilt uses for its Newton step.
void moments(const std::vector<double>& q, const std::vector<double>& centres, double lambda, double& mean,
             double& variance) {
    const size_t B = centres.size();
    std::vector<double> a(B), p(B);
    for (size_t b = 0; b < B; ++b) a[b] = lambda * centres[b];
    // Subtracting the largest exponent keeps exp at 1 or below, so it cannot overflow; the common
    // factor cancels when p is divided by its sum.
    const double top = largest(a);
    double sum = 0;
    for (size_t b = 0; b < B; ++b) {
        p[b] = q[b] * std::exp(a[b] - top);
        sum += p[b];
    }
    for (size_t b = 0; b < B; ++b) p[b] /= sum;
    mean = 0;
    for (size_t b = 0; b < B; ++b) mean += p[b] * centres[b];
    variance = 0;
    for (size_t b = 0; b < B; ++b) {
        const double d = centres[b] - mean;
        variance += p[b] * (d * d);
    }
}

}  // namespace

// Finds the lambda at which q reweighted by exp(lambda * centre) has mean target, and the
// logarithm of the normalising sum. For centres 0 and 1 with equal q and target 0.75, lambda is
// log 3, about 1.099, and logZ is log(0.5 + 1.5), about 0.693.
Tilt exponentialTilt(const std::vector<double>& given, const std::vector<double>& centres, double target) {
    const size_t B = centres.size();
    double total = 0;
    for (double x : given) total += x;
    std::vector<double> q(B);
    for (size_t b = 0; b < B; ++b) q[b] = given[b] / total;
    double widest = 0, lowest = INFINITY, highest = -INFINITY;
    for (double c : centres) {
        widest = std::fmax(widest, std::fabs(c));
        lowest = std::fmin(lowest, c);
        highest = std::fmax(highest, c);
    }
    // Holds |lambda * centre| to at most 50; the epsilon avoids a division by zero when all
    // centres are 0.
    const double limit = 50 / std::fmax(widest, DBL_EPSILON);
    double lo = -limit, hi = limit, lambda = 0;
    // A reweighted mean stays strictly between the outer centres that have weight, so a target at
    // or past an end has no finite solution and takes the bound, with no iterations.
    if (target >= highest) lambda = limit;
    else if (target <= lowest) lambda = -limit;
    const int iterations = std::fabs(lambda) < limit ? 200 : 0;
    for (int it = 0; it < iterations; ++it) {
        double m = 0, v = 0;
        moments(q, centres, lambda, m, v);
        const double g = m - target;
        // The mean grows with lambda, so its sign against the target tells which end of the
        // bracket to move.
        if (g > 0) hi = lambda;
        else lo = lambda;
        if (std::fabs(g) < 1e-12 || hi - lo < 1e-14) break;
        double step = lambda - g / std::fmax(v, DBL_MIN);
        // A Newton step that leaves the bracket, or has no variance to divide by, is replaced by
        // halving, so the bracket keeps shrinking around the solution.
        if (!(v > 0) || !(step > lo && step < hi)) step = (lo + hi) / 2;
        lambda = step;
    }
    std::vector<double> a(B);
    for (size_t b = 0; b < B; ++b) a[b] = lambda * centres[b];
    const double top = largest(a);
    double sum = 0;
    for (size_t b = 0; b < B; ++b) sum += q[b] * std::exp(a[b] - top);
    // The shift taken out of the exponents is added back, giving the logarithm of the unshifted
    // sum.
    return Tilt{lambda, top + std::log(sum)};
}

// For each of N elements, tilts its filter's background distribution until the mean equals the
// element's average over the K columns of raw. K must be above 0, and filters counts from 0 and
// stays below M.
void calibrateElements(const double* raw, size_t N, size_t K, const std::vector<size_t>& filters,
                       const double* q, size_t M, const std::vector<double>& centres, std::vector<double>& weights,
                       std::vector<double>& offsets) {
    const size_t B = centres.size();
    weights.assign(N, 1.0);
    offsets.assign(N, 0.0);
    std::vector<double> row(B);
    for (size_t n = 0; n < N; ++n) {
        double sum = 0;
        for (size_t k = 0; k < K; ++k) sum += raw[n + k * N];
        const size_t m = filters[n];
        for (size_t b = 0; b < B; ++b) row[b] = q[m + b * M];
        const Tilt t = exponentialTilt(row, centres, sum / static_cast<double>(K));
        weights[n] = t.lambda;
        // With this sign, weight * r + offset is the log ratio of the tilted to the background
        // probability at centre r.
        offsets[n] = -t.logZ;
    }
}
