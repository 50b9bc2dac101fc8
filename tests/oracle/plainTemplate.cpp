// The plain reference of the template core (plainTemplate.h).
#include "plainTemplate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using workload::TemplateProblem;

// Scores a template of filter elements by direct summation, either on ready crops or on a photo at
// several scales. Each image passes through filterImage, which gives energies and group totals,
// and placement then adds up the saturated best responses near the template's elements. For
// detection the photo is resampled and normalised first, the scores fill one map per scale, and
// the picked placements are computed again for their terms. With p.local the division by a level
// happens in filterImage, otherwise in placement. Images are column-major.
struct Image {
    int rows = 0, cols = 0;
    std::vector<double> v;
    double at(int r, int c) const { return v[static_cast<size_t>(c) * rows + r]; }
    double& at(int r, int c) { return v[static_cast<size_t>(c) * rows + r]; }
};

Image resample(const Image& in, int rows, int cols) {
    if (rows == in.rows && cols == in.cols) return in;
    Image src = in;
    const double factor = std::min(static_cast<double>(rows) / in.rows, static_cast<double>(cols) / in.cols);
    // Strong shrinking would alias under bilinear sampling alone, so a Gaussian goes first. At
    // factor 0.5 sigma is 0.8 and w is ceil(2.4) = 3, which makes 7 taps.
    if (factor < 0.75) {
        const double sigma = 0.4 / factor;
        const int w = static_cast<int>(std::ceil(3 * sigma));
        std::vector<double> g;
        double total = 0;
        for (int d = -w; d <= w; ++d) {
            g.push_back(std::exp(-static_cast<double>(d) * d / (2 * sigma * sigma)));
            total += g.back();
        }
        for (double& x : g) x /= total;
        for (int c = 0; c < in.cols; ++c)
            for (int r = 0; r < in.rows; ++r) {
                double sum = 0, weight = 0;
                for (int dc = -w; dc <= w; ++dc)
                    for (int dr = -w; dr <= w; ++dr) {
                        const int rr = r - dr, cc = c - dc;
                        if (rr < 0 || rr >= in.rows || cc < 0 || cc >= in.cols) continue;
                        sum += g[dr + w] * g[dc + w] * in.at(rr, cc);
                        weight += g[dr + w] * g[dc + w];
                    }
                // Dividing by the weight that fell inside the image keeps the borders from
                // darkening.
                src.at(r, c) = sum / weight;
            }
    }
    auto sampleOf = [](int n, int m, int i, int& lo, double& w) {
        // Maps pixel centres in coordinates that count from 1. With n = 4 and m = 2, i = 0 gives t
        // = 1.5, so lo = 0 and w = 0.5: the mean of the first two pixels.
        double t = ((i + 1) - 0.5) * (static_cast<double>(n) / m) + 0.5;
        t = std::min(std::max(t, 1.0), static_cast<double>(n));
        // The cap at n - 1 keeps lo + 1 a valid index: at t = n the weight is 1 and the last pixel
        // counts in full.
        const double l = std::min(std::floor(t), static_cast<double>(std::max(n - 1, 1)));
        lo = static_cast<int>(l) - 1;
        w = t - l;
    };
    Image out;
    out.rows = rows;
    out.cols = cols;
    out.v.assign(static_cast<size_t>(rows) * cols, 0);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            int lr, lc;
            double wr, wc;
            sampleOf(in.rows, rows, i, lr, wr);
            sampleOf(in.cols, cols, j, lc, wc);
            double sum = 0;
            for (int a = 0; a < 2; ++a)
                for (int b = 0; b < 2; ++b) {
                    // A side of one pixel has no second sample, so the first takes the full weight
                    // and the other is skipped.
                    const double war = in.rows == 1 ? (a == 0 ? 1 : 0) : (a == 0 ? 1 - wr : wr);
                    const double wac = in.cols == 1 ? (b == 0 ? 1 : 0) : (b == 0 ? 1 - wc : wc);
                    if (war == 0 || wac == 0) continue;
                    sum += war * wac * src.at(in.rows == 1 ? 0 : lr + a, in.cols == 1 ? 0 : lc + b);
                }
            out.at(i, j) = sum;
        }
    return out;
}

// Shifts to mean 0 and scales to a sample standard deviation of 1. An image without spread is
// divided by 1 and gives zeros instead of 0 / 0.
void normalise(Image& im) {
    const double n = static_cast<double>(im.v.size());
    double mean = 0;
    for (double x : im.v) mean += x;
    mean /= n;
    double sq = 0;
    for (double x : im.v) sq += (x - mean) * (x - mean);
    double sd = im.v.size() > 1 ? std::sqrt(sq / (n - 1)) : 0;
    if (!(sd > 0)) sd = 1;
    for (double& x : im.v) x = (x - mean) / sd;
}

// Energies of every filter, base maps of the searched ones, totals per group.
struct Maps {
    std::vector<Image> energy, base, totals;
};

// The steps build on one another: energies, group totals from them, then base maps, which stay
// equal to the energies unless p.local divides them.
Maps filterImage(const TemplateProblem& p, const Image& im) {
    const size_t M = p.halfSizes.size(), G = p.groupHalfSize.size();
    Maps out;
    out.energy.assign(M, Image());
    for (size_t m = 0; m < M; ++m) {
        const int h = p.halfSizes[m], side = 2 * h + 1;
        Image e;
        e.rows = im.rows;
        e.cols = im.cols;
        e.v.assign(im.v.size(), 0);
        for (int c = 0; c < im.cols; ++c)
            for (int r = 0; r < im.rows; ++r) {
                double re = 0, imag = 0;
                for (int dj = -h; dj <= h; ++dj)
                    for (int di = -h; di <= h; ++di) {
                        const int rr = r + di, cc = c + dj;
                        if (rr < 0 || rr >= im.rows || cc < 0 || cc >= im.cols) continue;
                        // Kernels are column-major with side 2h + 1: for h = 1 the centre lies at
                        // 1 * 3 + 1 = 4. Pixels outside the image count as zero, with no
                        // reweighting.
                        const size_t k = static_cast<size_t>(dj + h) * side + static_cast<size_t>(di + h);
                        re += im.at(rr, cc) * p.cosineKernels[m][k];
                        imag += im.at(rr, cc) * p.sineKernels[m][k];
                    }
                e.at(r, c) = re * re + imag * imag;
            }
        out.energy[m] = e;
    }
    out.totals.assign(G, Image());
    for (size_t g = 0; g < G; ++g) {
        Image t = out.energy[0];
        std::fill(t.v.begin(), t.v.end(), 0.0);
        int count = 0;
        for (size_t m = 0; m < M; ++m) {
            if (p.group[m] != static_cast<int>(g) || !p.normalising[m]) continue;
            ++count;
            for (size_t i = 0; i < t.v.size(); ++i) t.v[i] += out.energy[m].v[i];
        }
        // Each group needs at least one normalising filter, since a count of 0 would make its
        // total NaN.
        for (double& x : t.v) x /= count;
        out.totals[g] = t;
    }
    out.base = out.energy;
    if (p.local) {
        for (size_t m = 0; m < M; ++m) {
            const Image& t = out.totals[static_cast<size_t>(p.group[m])];
            int h = p.groupHalfSize[static_cast<size_t>(p.group[m])];
            // The border is left out because energies there can miss part of a kernel. When
            // nothing would remain, as with 5 rows and h = 3, the whole image is used.
            if (im.rows - 2 * h < 1 || im.cols - 2 * h < 1) h = 0;
            double level = 0;
            for (int c = h; c < im.cols - h; ++c)
                for (int r = h; r < im.rows - h; ++r) level += t.at(r, c);
            level /= static_cast<double>(im.rows - 2 * h) * (im.cols - 2 * h);
            if (!(level > 0)) level = 1;
            const int w = p.localHalfSize;
            for (int c = 0; c < im.cols; ++c)
                for (int r = 0; r < im.rows; ++r) {
                    double sum = 0;
                    int n = 0;
                    // The window is clipped at the border and n counts what is left, so a corner
                    // pixel with w = 2 averages 9 values, not 25.
                    for (int cc = std::max(0, c - w); cc <= std::min(im.cols - 1, c + w); ++cc)
                        for (int rr = std::max(0, r - w); rr <= std::min(im.rows - 1, r + w); ++rr) {
                            sum += t.at(rr, cc);
                            ++n;
                        }
                    // A tenth of the image's level keeps the divisor above 0 where the
                    // surroundings have no energy.
                    double v = out.energy[m].at(r, c) / (sum / n + 0.1 * level);
                    if (p.scorePower != 1) v = std::pow(v, p.scorePower);
                    out.base[m].at(r, c) = v;
                }
        }
    }
    return out;
}

double searched(const TemplateProblem& p, const Maps& maps, int m, int r, int c) {
    const Image& any = maps.base[0];
    double best = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < p.searchRows[static_cast<size_t>(m)].size(); ++k) {
        const int rr = r + p.searchRows[static_cast<size_t>(m)][k], cc = c + p.searchCols[static_cast<size_t>(m)][k];
        // The limits are the image's, not the window's, so a shift may read a response just
        // outside the placed window.
        if (rr < 0 || rr >= any.rows || cc < 0 || cc >= any.cols) continue;
        for (int a : p.searchFilters[static_cast<size_t>(m)]) best = std::max(best, maps.base[static_cast<size_t>(a)].at(rr, cc));
    }
    // A large finite negative replaces minus infinity when no shift lands inside. If no power is
    // applied and T > 0, the saturation in placement turns it into about -T.
    return best == -std::numeric_limits<double>::infinity() ? -1e10 : best;
}

// The mean of a group's total over the image's inner part; 1 when not above 0.
double imageLevel(const TemplateProblem& p, const Image& t, size_t g) {
    int h = p.groupHalfSize[g];
    if (t.rows - 2 * h < 1 || t.cols - 2 * h < 1) h = 0;
    double sum = 0;
    for (int c = h; c < t.cols - h; ++c)
        for (int r = h; r < t.rows - h; ++r) sum += t.at(r, c);
    const double level = sum / (static_cast<double>(t.rows - 2 * h) * (t.cols - 2 * h));
    return level > 0 ? level : 1;
}

// The score of the window at (top, left) (from 0) and its terms.
double placement(const TemplateProblem& p, const Maps& maps, int top, int left, double* terms) {
    const size_t N = p.elementFilter.size(), G = p.groupHalfSize.size();
    // Stays at 1 under p.local, where filterImage has already divided and applied the power; doing
    // so again would normalise twice.
    std::vector<double> level(G, 1);
    if (!p.local)
        for (size_t g = 0; g < G; ++g) {
            int h = p.groupHalfSize[g];
            if (p.windowRows - 2 * h < 1 || p.windowCols - 2 * h < 1) h = 0;
            double sum = 0;
            // Totals are read without a bounds check, so the whole window must lie inside the
            // image; in detection the choice of tops and lefts ensures it.
            for (int c = left + h; c <= left + p.windowCols - 1 - h; ++c)
                for (int r = top + h; r <= top + p.windowRows - 1 - h; ++r) sum += maps.totals[g].at(r, c);
            level[g] = sum / (static_cast<double>(p.windowRows - 2 * h) * (p.windowCols - 2 * h));
            // The floor: a share of the image's level (a crop is its own
            // window, so it binds in detection only).
            const double floor = p.levelFloor * imageLevel(p, maps.totals[g], g);
            // With levelFloor 0.2 and an image level of 5 the floor is 1: a window mean of 0.3 is
            // raised to 1, so a faint window does not inflate its responses.
            if (floor > 0 && !(level[g] > floor)) level[g] = floor;
            if (!(level[g] > 0)) level[g] = 1;
        }
    double score = 0;
    const double T = p.saturation;
    for (size_t n = 0; n < N; ++n) {
        const int m = p.elementFilter[n];
        double r = searched(p, maps, m, top + p.elementRow[n] - 1, left + p.elementCol[n] - 1);
        if (!p.local) {
            r = r / level[static_cast<size_t>(p.group[static_cast<size_t>(m)])];
            if (p.scorePower != 1) r = std::pow(r, p.scorePower);
        }
        const double w = p.weights.empty() ? 1 : p.weights[n], o = p.offsets.empty() ? 0 : p.offsets[n];
        // The bracket equals tanh(r / T), so the term follows r while it is small and levels off
        // at T. For T = 6, r = 6 gives about 4.57 before weight and offset.
        const double term = w * (T * (2 / (std::exp(-2 * r / T) + 1) - 1)) + o;
        if (terms) terms[n] = term;
        score += term;
    }
    return score;
}

}  // namespace

PlainTemplateResult plainTemplateScores(const TemplateProblem& p) {
    PlainTemplateResult out;
    const size_t N = p.elementFilter.size();
    if (!p.detect) {
        for (int k = 0; k < p.count; ++k) {
            Image im;
            im.rows = p.rows;
            im.cols = p.cols;
            im.v.assign(p.images.begin() + static_cast<long>(k) * p.rows * p.cols,
                        p.images.begin() + static_cast<long>(k + 1) * p.rows * p.cols);
            const Maps maps = filterImage(p, im);
            std::vector<double> terms(N);
            out.scores.push_back(placement(p, maps, 0, 0, terms.data()));
            out.terms.insert(out.terms.end(), terms.begin(), terms.end());
        }
        return out;
    }
    Image photo;
    photo.rows = p.rows;
    photo.cols = p.cols;
    photo.v = p.images;
    const size_t S = p.targetRows.size();
    std::vector<std::vector<int>> topsOf(S), leftsOf(S);
    for (size_t s = 0; s < S; ++s) {
        const double f1 = static_cast<double>(p.targetRows[s]) / p.rows, f2 = static_cast<double>(p.targetCols[s]) / p.cols;
        std::vector<int> tops, lefts;
        // Holds one entry per accepted photo row, repeats included: at f1 = 0.5 rows 1 and 2 both
        // round to 1. The rounded values never fall, so the accepted rows are a prefix and index i
        // is photo row i. The detection list reports positions by that index, so removing repeats
        // would shift them.
        for (int i = 0; i < p.rows; ++i)
            if (std::round(i * f1) <= p.targetRows[s] - p.windowRows) tops.push_back(static_cast<int>(std::round(i * f1)));
        for (int j = 0; j < p.cols; ++j)
            if (std::round(j * f2) <= p.targetCols[s] - p.windowCols) lefts.push_back(static_cast<int>(std::round(j * f2)));
        if (tops.empty() || lefts.empty()) tops.clear(), lefts.clear();
        topsOf[s] = tops;
        leftsOf[s] = lefts;
        std::vector<double> map(tops.size() * lefts.size(), 0.0);
        if (!map.empty() && N > 0) {
            Image im = resample(photo, p.targetRows[s], p.targetCols[s]);
            normalise(im);
            const Maps maps = filterImage(p, im);
            for (size_t j = 0; j < lefts.size(); ++j)
                for (size_t i = 0; i < tops.size(); ++i) map[j * tops.size() + i] = placement(p, maps, tops[i], lefts[j], nullptr);
        }
        out.maps.push_back(map);
        out.mapRows.push_back(static_cast<int>(tops.size()));
        out.mapCols.push_back(static_cast<int>(lefts.size()));
    }
    out.detections = plainDetectionList(p, out.maps, out.mapRows);
    // The listed detections' terms, each placement computed again: the
    // photo filtered once per scale that has listed detections (once per
    // detection made a list of every placement cost thousands of filterings).
    out.terms.assign(out.detections.size() * N, 0.0);
    for (size_t s = 0; s < S; ++s) {
        bool listed = false;
        for (const auto& d : out.detections) listed = listed || p.scales[s] == d[5];
        if (!listed) continue;
        Image im = resample(photo, p.targetRows[s], p.targetCols[s]);
        normalise(im);
        const Maps maps = filterImage(p, im);
        for (size_t i = 0; i < out.detections.size(); ++i) {
            const auto& d = out.detections[i];
            size_t first = 0;
            while (p.scales[first] != d[5]) ++first;
            if (first != s) continue;
            // d[1] and d[2] are map positions from 1; tops and lefts turn them into positions in
            // the resized image.
            placement(p, maps, topsOf[s][static_cast<size_t>(d[1]) - 1], leftsOf[s][static_cast<size_t>(d[2]) - 1],
                      out.terms.data() + i * N);
        }
    }
    return out;
}

std::vector<std::array<double, 6>> plainDetectionList(const TemplateProblem& p, const std::vector<std::vector<double>>& maps,
                                                      const std::vector<int>& mapRows) {
    const size_t S = maps.size();
    std::vector<double> boxH(S), boxW(S);
    for (size_t s = 0; s < S; ++s) {
        // Brings the window back to photo pixels, so boxes of different scales can be compared: 20
        // window rows with 50 target rows for a 100-row photo give 20 / 0.5 = 40.
        boxH[s] = std::round(p.windowRows / (static_cast<double>(p.targetRows[s]) / p.rows));
        boxW[s] = std::round(p.windowCols / (static_cast<double>(p.targetCols[s]) / p.cols));
    }
    std::vector<std::array<double, 6>> list;
    std::vector<std::vector<double>> live = maps;
    const double none = -std::numeric_limits<double>::infinity();
    while (static_cast<double>(list.size()) < p.maxDetections) {
        double best = none;
        int bs = -1;
        size_t bi = 0;
        // Strictly greater keeps the first of equal scores, by scale, then column, then row. NaN
        // and struck entries never win.
        for (size_t s = 0; s < S; ++s)
            for (size_t i = 0; i < live[s].size(); ++i)
                if (live[s][i] > best) {
                    best = live[s][i];
                    bs = static_cast<int>(s);
                    bi = i;
                }
        if (bs < 0 || !(best >= p.threshold)) break;
        const int nr = mapRows[static_cast<size_t>(bs)];
        // The map is column-major: with nr = 61, bi = 130 is row 130 % 61 + 1 = 9 and column 130 /
        // 61 + 1 = 3.
        const std::array<double, 6> d = {best, static_cast<double>(bi % nr + 1), static_cast<double>(bi / nr + 1),
                                         boxH[static_cast<size_t>(bs)], boxW[static_cast<size_t>(bs)], p.scales[static_cast<size_t>(bs)]};
        list.push_back(d);
        for (size_t s = 0; s < S; ++s) {
            const int rows = mapRows[s];
            for (size_t i = 0; i < live[s].size(); ++i) {
                const double r = static_cast<double>(i % rows + 1), c = static_cast<double>(i / rows + 1);
                // Without the clamp at 0, boxes apart in both directions would multiply two
                // negative lengths into a positive area.
                const double rowsOver = std::max(0.0, std::min(r + boxH[s], d[1] + d[3]) - std::max(r, d[1]));
                const double colsOver = std::max(0.0, std::min(c + boxW[s], d[2] + d[4]) - std::max(c, d[2]));
                const double inter = rowsOver * colsOver;
                // Two 40 x 40 boxes 20 rows apart share 800, so the overlap is 800 / (3200 - 800)
                // = 1/3.
                const double overlap = inter / (boxH[s] * boxW[s] + d[3] * d[4] - inter);
                if (overlap > p.maxOverlap || (inter > 0 && p.maxOverlap <= 0)) live[s][i] = none;
            }
        }
        // The winner overlaps itself by 1, which a maxOverlap of 1 does not strike; left live, it
        // would be listed again.
        live[static_cast<size_t>(bs)][bi] = none;
    }
    return list;
}
