#include "learningSizes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#endif

namespace {

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    va_list a, b;
    va_start(a, f);
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, f, a);
    va_end(a);
    std::string s(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), f, b);
    va_end(b);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

// A whole number as Octave's %d writes it (%g would write 1e+06).
std::string whole(double x) { return format("%.0f", x); }

// A size as "rows x cols".
std::string sideText(Size2 s) { return whole(s.rows) + " x " + whole(s.cols); }

// An option as the front end's users write it: opts.imageSize in Octave,
// image_size in Python.
std::string named(const char* name, OptionIdiom idiom) {
    return idiom == OptionIdiom::octave ? std::string("opts.") + name : idiomName(name, idiom);
}

// The half sizes of the filters, oriented then square.
std::vector<double> filterHalfSizes(const SizeOptions& o) {
    std::vector<double> h;
    for (double x : o.halfSizes)
        for (int i = 0; i < o.numOrientations; ++i) h.push_back(x);
    h.insert(h.end(), o.squareHalfSizes.begin(), o.squareHalfSizes.end());
    return h;
}

int numFilters(const SizeOptions& o) {
    return o.numOrientations * o.numScales + o.numSquareFilters;
}

#if defined(__linux__)
// A "Name:  123 kB" line of a /proc file in bytes; NaN when missing.
double procField(const char* path, const char* name) {
    std::ifstream in(path);
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') {
            double kb = 0;
            if (std::sscanf(line.c_str() + n + 1, "%lf", &kb) == 1) return kb * 1024;
        }
    return std::numeric_limits<double>::quiet_NaN();
}

// The soft limit of a resource in bytes; Inf when unlimited.
double softLimit(int resource) {
    struct rlimit r;
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return INFINITY;
    return static_cast<double>(r.rlim_cur);
}

int affinityCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return 8;
}
#endif

// At most five of the items, comma separated, then how many more.
std::string nameList(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size() && i < 5; ++i) s += (i ? ", " : "") + items[i];
    if (items.size() > 5) s += format(" and %zu more", items.size() - 5);
    return s;
}

std::string describe(const std::vector<size_t>& which, const std::vector<Size2>& sizes,
                     const std::vector<std::string>& names) {
    std::vector<std::string> parts;
    for (size_t k : which) {
        const std::string label = names[k].empty() ? format("image %zu", k + 1) : names[k];
        parts.push_back(label + " " + sideText(sizes[k]));
    }
    return nameList(parts);
}

// The line on how the images were brought to the size they are filtered
// at, or '' when none changed.
std::string resizeNote(const std::vector<Size2>& sizes, const std::vector<std::string>& names, Size2 target,
                       Size2 working, const SizeOptions& o, OptionIdiom idiom) {
    const size_t K = sizes.size();
    std::vector<size_t> other;
    for (size_t k = 0; k < K; ++k)
        if (sizes[k].rows != target.rows || sizes[k].cols != target.cols) other.push_back(k);
    const bool scaledUp = working.rows != target.rows || working.cols != target.cols;
    if (other.empty() && !scaledUp) return "";
    const std::string imageSize = named("imageSize", idiom), minSide = named("minImageSide", idiom);
    std::vector<std::string> parts;
    if (!other.empty()) {
        // The first image sets the size: named, so that an odd one out is found.
        std::string first = "the first image's";
        if (!names.empty() && !names[0].empty()) first = format("the first image's (%s)", names[0].c_str());
        std::string how;
        if (!o.imageSize.empty())
            how = format("images brought to %s = %s", imageSize.c_str(), sideText(target).c_str());
        else if (sizes[0].rows == target.rows && sizes[0].cols == target.cols)
            how = format("images brought to %s, %s size", sideText(target).c_str(), first.c_str());
        else
            how = format("images brought to %s, %s size %s shrunk so that its longer side is at most %s = %g",
                         sideText(target).c_str(), first.c_str(), sideText(sizes[0]).c_str(),
                         named("maxImageSide", idiom).c_str(), o.maxImageSide);
        std::vector<size_t> others, cropped;
        for (size_t k : other)
            if (k != 0 || !o.imageSize.empty()) others.push_back(k);
        if (!others.empty()) {
            const double aspect = target.cols / target.rows;
            for (size_t k : others) {
                const double shape = sizes[k].cols / sizes[k].rows;
                if (std::fabs(shape - aspect) > 0.01 * aspect) cropped.push_back(k);
            }
            how += format("; %zu of %zu images scaled to cover it", others.size(), K);
            if (!cropped.empty())
                how += format(", and %zu of them, of another shape, cropped about their centre (%s: their edges are lost)",
                              cropped.size(), describe(cropped, sizes, names).c_str());
            else
                how += format(" (%s)", describe(others, sizes, names).c_str());
        }
        parts.push_back(how);
    }
    if (scaledUp)
        parts.push_back(format("images filtered at %s: %s scaled up so that the shorter side is %s = %g",
                               sideText(working).c_str(), sideText(target).c_str(), minSide.c_str(), o.minImageSide));
    std::string s = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) s += "; " + parts[i];
    // The note never suggests turning the scale-up off: small crops filtered
    // at their own size leave the filters and their search no room.
    if (scaledUp) {
        double largest = 0;
        for (double h : o.halfSizes) largest = std::max(largest, h);
        for (double h : o.squareHalfSizes) largest = std::max(largest, h);
        return s + format("; set %s to choose the size the images are brought to (%s still scales small ones up, so "
                          "that the filters, of half size up to %s, and their search have room)",
                          imageSize.c_str(), minSide.c_str(), whole(largest).c_str());
    }
    return s + format("; set %s to choose the size", imageSize.c_str());
}

}  // namespace

ProcessMemory processMemory() {
    ProcessMemory m{std::numeric_limits<double>::quiet_NaN(), "free memory"};
#if defined(__linux__)
    m.bytes = procField("/proc/meminfo", "MemAvailable");
    // Under an address-space limit every thread's stack counts too: the
    // module's and the FFT's threads take about 16 MB each, one per core.
    const double threads = 16.0 * (1 << 20) * affinityCores();
    const double room[2] = {softLimit(RLIMIT_AS) - procField("/proc/self/status", "VmSize") - threads,
                            softLimit(RLIMIT_DATA) - procField("/proc/self/status", "VmData")};
    const char* names[2] = {"room under the address-space limit", "room under the data-size limit"};
    int which = -1;
    for (int i = 0; i < 2; ++i)
        if (!std::isnan(room[i]) && (which < 0 || room[i] < room[which])) which = i;
    if (which >= 0 && (room[which] < m.bytes || std::isnan(m.bytes))) {
        m.bytes = std::max(0.0, room[which]);
        m.source = names[which];
    }
#endif
    return m;
}

Size2 workingSize(Size2 inputSize, double minImageSide) {
    const double shorter = std::min(inputSize.rows, inputSize.cols);
    if (!(minImageSide > 0) || shorter >= minImageSide) return inputSize;
    const double f = minImageSide / shorter;
    return {std::max(1.0, std::round(inputSize.rows * f)), std::max(1.0, std::round(inputSize.cols * f))};
}

double bankBytes(const SizeOptions& o) {
    // Summed over the distinct half sizes, so that it costs nothing for any
    // number of filters.
    std::map<double, double> counts;
    for (double h : filterHalfSizes(o)) counts[h] += 1;
    double windows = 0;
    for (const auto& a : counts)
        for (const auto& b : counts) {
            const double side = 2 * (a.first + b.first) + 1;
            windows += a.second * side * side * b.second;
        }
    const double M = numFilters(o);
    return 4 * (8 * windows + 100 * M * M);
}

// Per image and filter about 4.4 maps of doubles (the sine, cosine and
// score stacks of the filtering and the cells they are copied into
// overlap in time, with the energies while the scores are made; the
// module's work tables, about a quarter of the score maps, come after the
// stacks are gone), per image its sketches and reconstruction, the bank's
// pair windows, and about 10 MB of the module's and the FFT's own. Against
// the rise of the peak resident memory in a fresh octave-cli (spLearn with
// the default options, 16 filters): 10 images of 100 x 100 estimate 75.5
// MB, measured 72.5 MB; 50 of 28 x 28 (filtered at 64 x 64) 134.7 against
// 129.6 MB; 4 of 800 x 800 1606 against 1585 MB.
double preparationBytes(double K, double rows, double cols, const SizeOptions& o, double pairBytes) {
    const double M = numFilters(o);
    const double S = std::floor((1 + M) / o.numOrientations);
    const double maps = K * M * 4.4 + K * (S + 3) + S + 2 + M + 4;
    return 8 * (maps * rows * cols + pairBytes / 8) + 10 * std::pow(2.0, 20);
}

std::string bytesText(double n) {
    const double gb = std::pow(2.0, 30), mb = std::pow(2.0, 20);
    // Octave writes what is not finite as Inf and NaN, C as inf and nan.
    if (std::isinf(n)) return n > 0 ? "Inf GB" : "-Inf MB";
    if (std::isnan(n)) return "NaN MB";
    return n >= gb ? format("%.1f GB", n / gb) : format("%.0f MB", n / mb);
}

SizeRefusal checkLearningSizes(const SizeOptions& o, double available, bool withPairs, OptionIdiom idiom) {
    // Every filter window and its search, 2 (h + L) + 1 on a side, must fit
    // in the largest images the options let through: a square of
    // maxImageSide, or of minImageSide when that is larger. (With imageSize
    // the size is known: planCommonSize checks it before any filtering.)
    if (o.imageSize.empty()) {
        const double side = std::max(o.maxImageSide, o.minImageSide);
        if (!std::isinf(side)) {
            const std::string limit = format(
                "images whose sides are at most %g (%s = %g, %s = %g; raise %s for larger filters)", side,
                named("maxImageSide", idiom).c_str(), o.maxImageSide, named("minImageSide", idiom).c_str(),
                o.minImageSide, named("maxImageSide", idiom).c_str());
            const double largest = std::floor((side - 1) / 2);  // the largest h + L that fits
            double smallest = INFINITY;
            for (double h : o.halfSizes) smallest = std::min(smallest, h);
            for (double h : o.squareHalfSizes) smallest = std::min(smallest, h);
            if (o.L > largest - smallest && largest - smallest >= 0)
                return {"L", format("a whole number from 0 to %s, so that the search of the smallest filter (half size "
                                    "%s) fits in %s",
                                    whole(largest - smallest).c_str(), whole(smallest).c_str(), limit.c_str())};
            const char* lists[2] = {"halfSizes", "squareHalfSizes"};
            for (int i = 0; i < 2; ++i)
                for (double h : i ? o.squareHalfSizes : o.halfSizes)
                    if (h > largest - o.L)
                        return {lists[i], format("whole numbers from 1 to %s, so that each filter and its search (2 x "
                                                 "(half size + L %d) + 1 on a side) fit in %s",
                                                 whole(largest - o.L).c_str(), o.L, limit.c_str())};
        }
    }
    // The filter bank's pair tables, and one image prepared at the smallest
    // size the options allow, must fit in the memory the process can use.
    if (std::isnan(available)) return {};
    const int M = numFilters(o);
    const std::string need = format("%s this process can use", bytesText(available).c_str());
    if (withPairs) {
        const double bytes = bankBytes(o);
        if (bytes > 0.9 * available) {
            SizeOptions fewer = o;
            int most = 0;
            while (most < o.numOrientations) {
                fewer.numOrientations = most + 1;
                if (bankBytes(fewer) > 0.9 * available) break;
                ++most;
            }
            if (most >= 1)
                return {"numOrientations",
                        format("a whole number from 1 to %d: the filter bank's pair tables for %d filters would need %s, "
                               "more than the %s; fewer orientations, scales or smaller %s fit",
                               most, M, bytesText(bytes).c_str(), need.c_str(), named("halfSizes", idiom).c_str())};
            return {"halfSizes", format("smaller half sizes or fewer filters: the filter bank's pair tables for %d "
                                        "filters would need %s, more than the %s",
                                        M, bytesText(bytes).c_str(), need.c_str())};
        }
    }
    const double S = std::floor((1.0 + M) / o.numOrientations);
    auto perImage = [&](double rows, double cols) { return 8 * rows * cols * (5.0 * M + S + 3); };
    if (!o.imageSize.empty()) {
        const Size2 w = workingSize({o.imageSize[0], o.imageSize[1]}, o.minImageSide);
        const double bytes = perImage(w.rows, w.cols);
        if (bytes > 0.9 * available)
            return {"imageSize", format("a smaller size: one image filtered at %s with %d filters needs %s, more "
                                        "than the %s",
                                        sideText(w).c_str(), M, bytesText(bytes).c_str(), need.c_str())};
    } else if (perImage(o.minImageSide, o.minImageSide) > 0.9 * available) {
        const double most = std::floor(std::sqrt(0.9 * available / perImage(1, 1)));
        const double side = o.minImageSide;
        return {"minImageSide", format("a whole number from 0 to %s: one image scaled up to %s x %s and filtered with "
                                       "%d filters needs %s, more than the %s",
                                       whole(most).c_str(), whole(side).c_str(), whole(side).c_str(), M, bytesText(perImage(side, side)).c_str(), need.c_str())};
    }
    return {};
}

CommonSizePlan planCommonSize(const std::vector<Size2>& sizes, const std::vector<std::string>& names,
                              const SizeOptions& o, OptionIdiom idiom) {
    CommonSizePlan p;
    const Size2 first = sizes.empty() ? Size2{1, 1} : sizes[0];
    if (o.imageSize.empty()) {
        const double factor = std::min(1.0, o.maxImageSide / std::max(first.rows, first.cols));
        p.target = {std::max(1.0, std::round(first.rows * factor)), std::max(1.0, std::round(first.cols * factor))};
    } else {
        p.target = {o.imageSize[0], o.imageSize[1]};
    }
    p.working = workingSize(p.target, o.minImageSide);
    const Size2 t = p.target, w = p.working;

    // The module searches a filter only at positions 2 (h + L) + 1 apart
    // from the border: below that for every filter it has nothing to select.
    std::vector<double> h = filterHalfSizes(o);
    for (double& x : h) x = std::round(x);
    std::sort(h.begin(), h.end());
    h.erase(std::unique(h.begin(), h.end()), h.end());
    const double hMin = h.empty() ? 0 : h.front(), hMax = h.empty() ? 0 : h.back();
    // Doubles: the options table takes half sizes of any size.
    const double smallest = 2 * (hMin + o.L) + 1, every = 2 * (hMax + o.L) + 1;
    const std::string smallestText = whole(smallest), everyText = whole(every);
    if (w.rows < smallest || w.cols < smallest) {
        std::string given;
        if (o.imageSize.empty()) {
            given = format("the images are brought to %s (the first image's size", sideText(t).c_str());
            if (t.rows != first.rows || t.cols != first.cols)
                given += format(", shrunk to %s = %g", named("maxImageSide", idiom).c_str(), o.maxImageSide);
            given += ")";
        } else {
            given = format("%s is %s", named("imageSize", idiom).c_str(), sideText(t).c_str());
        }
        if (w.rows != t.rows || w.cols != t.cols)
            given += format(", scaled up to %s for filtering (%s = %g)", sideText(w).c_str(),
                            named("minImageSide", idiom).c_str(), o.minImageSide);
        p.tooSmall = format(
            "images too small for the filters and the position search: %s, but the smallest size that works is %s x %s, "
            "2 x (smallest half size %s + L %d) + 1 on each side (%s x %s for every filter); use larger images (%s, %s, "
            "%s) or smaller %s, %s or %s",
            given.c_str(), smallestText.c_str(), smallestText.c_str(), whole(hMin).c_str(), o.L, everyText.c_str(),
            everyText.c_str(), named("imageSize", idiom).c_str(),
            named("maxImageSide", idiom).c_str(), named("minImageSide", idiom).c_str(),
            named("halfSizes", idiom).c_str(), named("squareHalfSizes", idiom).c_str(), named("L", idiom).c_str());
        return p;
    }
    std::string unsearched;
    for (double x : h)
        if (w.rows < 2 * (x + o.L) + 1 || w.cols < 2 * (x + o.L) + 1)
            unsearched += (unsearched.empty() ? "" : ", ") + whole(x);
    if (!unsearched.empty())
        p.searchNote = format("images filtered at %s leave no place to search for the filters of half size %s (they "
                              "need %s x %s or more): only the smaller filters can be selected; use larger images or "
                              "smaller %s",
                              sideText(w).c_str(), unsearched.c_str(), everyText.c_str(), everyText.c_str(),
                              named("halfSizes", idiom).c_str());

    // Scaling up cannot add detail: an image smaller than the smallest
    // filter window holds no element the filters can see.
    const double window = 2 * hMin + 1;
    const std::string windowText = whole(window);
    if (t.rows < window || t.cols < window) {
        p.tooSmall = format(
            "images too small for the filters: they are %s, smaller than the smallest filter window, %s x %s (2 x "
            "half size %s + 1), and scaling them up for filtering (%s) adds no detail; the smallest size that works is "
            "%s x %s, scaled up to %s = %g for filtering; use larger images or smaller %s",
            sideText(t).c_str(), windowText.c_str(), windowText.c_str(), whole(hMin).c_str(),
            named("minImageSide", idiom).c_str(), windowText.c_str(), windowText.c_str(),
            named("minImageSide", idiom).c_str(), o.minImageSide, named("halfSizes", idiom).c_str());
        p.searchNote.clear();
        return p;
    }
    p.resizeNote = resizeNote(sizes, names, t, w, o, idiom);
    return p;
}

MemoryVerdict memoryVerdict(double bytes, double available, const std::string& source, const std::string& what,
                            const std::string& remedy, OptionIdiom idiom) {
    MemoryVerdict v{memoryFine, bytes / available, ""};
    if (!(v.share > 0.5)) {
        if (bytes >= std::pow(2.0, 30)) {
            v.level = memoryNoted;
            v.text = what + " needs about " + bytesText(bytes);
            if (!std::isnan(v.share))
                v.text += format(", %.0f%% of the %s of %s", 100 * v.share, bytesText(available).c_str(), source.c_str());
        }
        return v;
    }
    const std::string how =
        !remedy.empty() ? remedy
                        : format("use smaller images (%s, %s), fewer images, or fewer filters (%s, %s)",
                                 named("maxImageSide", idiom).c_str(), named("imageSize", idiom).c_str(),
                                 named("numOrientations", idiom).c_str(), named("numScales", idiom).c_str());
    // No memory at all: Inf%, as Octave writes it.
    const std::string percent = std::isinf(v.share) ? "Inf" : format("%.0f", 100 * v.share);
    const std::string figures = format("%s needs about %s, %s%% of the %s of %s", what.c_str(), bytesText(bytes).c_str(),
                                       percent.c_str(), bytesText(available).c_str(), source.c_str());
    v.level = v.share > 0.9 ? memoryRefused : memoryWarned;
    v.text = v.level == memoryRefused ? figures + ": " + how : figures + "; if the machine slows down, " + how;
    return v;
}
