// The toolkit engine's resampling (toolkitEngine/imageResize.cpp) on its
// own, so that the sanitizer build, which has no Octave, runs it too: the
// blur keeps a flat image flat up to its borders, and bilinear sampling at
// pixel centres (resize, and cover with its crop about the centre) gives a
// linear ramp back at the sample positions. The Octave tests hold it
// against the Octave oracles (testImageResizeEngine.m).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../toolkitEngine/imageResize.h"

namespace {

// f(r, c) = 3 r + 2 c + 1 at 1-based pixel (r, c), column-major.
std::vector<double> ramp(int rows, int cols) {
    std::vector<double> v(static_cast<size_t>(rows) * cols);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) v[static_cast<size_t>(r) + static_cast<size_t>(c) * rows] = 3 * (r + 1) + 2 * (c + 1) + 1;
    return v;
}

// Where target pixel i (from 0) of m samples n source pixels (1-based, clamped).
double position(int i, int n, int m) { return std::min(std::max((i + 0.5) * n / m + 0.5, 1.0), static_cast<double>(n)); }

TEST(ImageResize, TheBlurKeepsAFlatImageFlatToItsBorders) {
    // Each case: rows, cols, factor (a kernel wider than the image in the last).
    const double cases[][3] = {{40, 30, 0.5}, {17, 50, 0.1}, {5, 3, 0.02}};
    for (const auto& k : cases) {
        const int rows = static_cast<int>(k[0]), cols = static_cast<int>(k[1]);
        std::vector<double> flat(static_cast<size_t>(rows) * cols, 2.5), out(flat.size(), 0.0);
        shrinkSmooth(flat.data(), rows, cols, k[2], out.data());
        for (double v : out) ASSERT_NEAR(v, 2.5, 1e-14) << rows << " x " << cols << " at factor " << k[2];
    }
    // At 0.75 and above the image is left as it is.
    const std::vector<double> in = ramp(6, 4);
    std::vector<double> out(in.size());
    shrinkSmooth(in.data(), 6, 4, 0.75, out.data());
    EXPECT_EQ(out, in);
}

TEST(ImageResize, BilinearSamplesOfARampAreTheRamp) {
    // Each case: source and target sizes, growing or shrinking by at most a
    // quarter (no blur), and one row or column.
    const int cases[][4] = {{10, 8, 25, 19}, {30, 24, 23, 20}, {1, 6, 3, 9}, {7, 1, 12, 2}};
    for (const auto& k : cases) {
        const int rows = k[0], cols = k[1], outRows = k[2], outCols = k[3];
        const std::vector<double> in = ramp(rows, cols);
        std::vector<double> out(static_cast<size_t>(outRows) * outCols);
        resizeImage(in.data(), rows, cols, outRows, outCols, out.data());
        for (int j = 0; j < outCols; ++j)
            for (int i = 0; i < outRows; ++i) {
                const double r = rows == 1 ? 1 : position(i, rows, outRows), c = cols == 1 ? 1 : position(j, cols, outCols);
                ASSERT_NEAR(out[static_cast<size_t>(i) + static_cast<size_t>(j) * outRows], 3 * r + 2 * c + 1, 1e-12)
                    << rows << " x " << cols << " to " << outRows << " x " << outCols << " at (" << i << ", " << j << ")";
            }
    }
}

TEST(ImageResize, CoverScalesToCoverAndCropsAboutTheCentre) {
    // A wide image to a square: scaled by 12 / 10 to 12 x 30 (36 / 30 covers
    // the rows), then columns 9 .. 20 (from 0) kept. A tall one the other way.
    const int cases[][4] = {{10, 25, 12, 12}, {25, 10, 12, 12}, {9, 9, 20, 14}};
    for (const auto& k : cases) {
        const int rows = k[0], cols = k[1], outRows = k[2], outCols = k[3];
        const double factor = std::max(static_cast<double>(outRows) / rows, static_cast<double>(outCols) / cols);
        const int nr = std::max(outRows, static_cast<int>(std::floor(rows * factor + 0.5)));
        const int nc = std::max(outCols, static_cast<int>(std::floor(cols * factor + 0.5)));
        const std::vector<double> in = ramp(rows, cols);
        std::vector<double> out(static_cast<size_t>(outRows) * outCols);
        coverImage(in.data(), rows, cols, outRows, outCols, out.data());
        for (int j = 0; j < outCols; ++j)
            for (int i = 0; i < outRows; ++i) {
                const double r = position(i + (nr - outRows) / 2, rows, nr), c = position(j + (nc - outCols) / 2, cols, nc);
                ASSERT_NEAR(out[static_cast<size_t>(i) + static_cast<size_t>(j) * outRows], 3 * r + 2 * c + 1, 1e-12)
                    << rows << " x " << cols << " to " << outRows << " x " << outCols << " at (" << i << ", " << j << ")";
            }
    }
    // One row: the nearest pixel, not an interpolation.
    const std::vector<double> row = {1, 10, 100};
    std::vector<double> out(2 * 6);
    coverImage(row.data(), 1, 3, 2, 6, out.data());
    const double nearest[6] = {1, 1, 10, 10, 100, 100};
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 2; ++i) EXPECT_EQ(out[static_cast<size_t>(i + 2 * j)], nearest[j]);
    // A column to a row: scaled by 1000 to 1000000 rows (never made), its
    // middle row kept: pixel 500 of the column everywhere.
    std::vector<double> column(1000), line(1000);
    for (size_t i = 0; i < column.size(); ++i) column[i] = static_cast<double>(i + 1);
    coverImage(column.data(), 1000, 1, 1, 1000, line.data());
    for (double v : line) ASSERT_EQ(v, 500.0);
}

}  // namespace
