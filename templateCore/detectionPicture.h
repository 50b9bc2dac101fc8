// The picture of a detection list: the grey image with each detection's
// sketch, box and label drawn on it, as the toolkit's spDetectionPicture
// (kept as the tests' reference) draws them. No host and no threads
// (threads measured slower: the fresh picture's page faults dominate):
// about 12 ms for a photo of 1280 x 960 and 200 boxes.
#ifndef SHAREDPURSUIT_TEMPLATECORE_DETECTIONPICTURE_H
#define SHAREDPURSUIT_TEMPLATECORE_DETECTIONPICTURE_H

#include <vector>

struct PictureInput {
    const double* grey;                  // rows x cols, finite
    int rows, cols;
    const double* detections;            // D x 6 [score, top, left, height, width, scale], column-major
    int numDetections;
    std::vector<const double*> sketches; // per detection: height x width in [0, 1], or null
    const double* font;                  // 7 s x (6 s * glyphs): glyph k in columns 6 s k + (0 .. 6 s - 1)
    int fontRows, fontCols;
    const double* glyphOf;               // 256 values: the glyph (from 1) of character code c at c
};

// Writes rows x cols x 3 values (red, green, blue planes) into picture,
// whose values need not be set before.
void drawDetectionPicture(const PictureInput& in, double* picture);
// The same picture as 8-bit values (round(255 v), as an image file holds
// it), drawn in strips of columns: no more than a few megabytes of doubles
// beside it (stripCols columns a strip; 0: about 4 MB of doubles).
void drawDetectionPicture8(const PictureInput& in, unsigned char* picture, int stripCols = 0);

#endif
