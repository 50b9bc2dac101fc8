"""Average precision on the held-out photographs (bench/data/musicFaces.csv):
the toolkit's detection lists (CSV files written by heldOutBench.m, named
TEMPLATE-PHOTO.csv), OpenCV's frontal-face cascade and the HOG + linear SVM
of detectBaselines.py, pooled over the photographs: every detector's
detections of all photographs ranked together by score.

  python3 heldOutBaselines.py PHOTOS BOXES CASCADE FACES NONFACES LISTS
"""
import csv
import glob
import os
import sys
import time

import cv2
import numpy as np

from detectBaselines import CROP, averagePrecision, hogDetect, readFolder, trainSvm

# Pooling by placing each photograph far below the last: a box of one
# photograph then overlaps no box of another.
APART = 100000


def readBoxes(path):
    boxes, ignored = {}, {}
    with open(path) as f:
        for row in csv.DictReader(f):
            boxes.setdefault(row['file'], []).append([float(row[k]) for k in ('top', 'left', 'height', 'width')])
            ignored.setdefault(row['file'], []).append(row['ignored'].strip() == '1')
    return boxes, ignored


def pooled(perPhoto, names):
    """Stacks n x 5 lists (score, top, left, height, width) of the photographs."""
    parts = []
    for k, name in enumerate(names):
        d = np.array(perPhoto[name], float).reshape(-1, 5)
        parts.append(d + np.array([0, k * APART, 0, 0, 0]))
    return np.concatenate(parts)


def cascadeLists(cascade, grey8, names):
    """Each photograph's detections by OpenCV's cascade (score, top, left,
    height, width, from 1) and the total time."""
    found, total = {}, 0.0
    for n in names:
        t = time.perf_counter()
        rects, _, weights = cascade.detectMultiScale3(grey8[n], scaleFactor=1.1, minNeighbors=3,
                                                       minSize=(CROP, CROP), outputRejectLevels=True)
        total += time.perf_counter() - t
        found[n] = [[wt, r[1] + 1, r[0] + 1, r[3], r[2]] for r, wt in zip(rects, np.ravel(weights))]
    return found, total


def hogLists(svm, grey8, names):
    """Each photograph's detections by HOG + linear SVM at the scales 2^(i/4)
    while a crop fits, and the total time."""
    found, total = {}, 0.0
    for n in names:
        photo = grey8[n].astype(float) / 255
        scales = 2 ** (np.arange(0, 64) / 4)
        scales = scales[scales * CROP <= min(photo.shape)]
        t = time.perf_counter()
        found[n] = hogDetect(photo, svm, scales)
        total += time.perf_counter() - t
    return found, total


def main():
    photos, boxesPath, cascadePath, facesFolder, nonfacesFolder, lists = sys.argv[1:7]
    boxes, ignored = readBoxes(boxesPath)
    names = sorted(boxes)
    allBoxes = pooled({n: [[0, *b] for b in boxes[n]] for n in names}, names)[:, 1:5]
    allIgnored = np.concatenate([ignored[n] for n in names])
    print('held-out photographs: %s; %d faces count, %d are ignored'
          % (', '.join(names), int(np.sum(~allIgnored)), int(np.sum(allIgnored))))
    grey8 = {n: cv2.imread(os.path.join(photos, n + '.png'), cv2.IMREAD_GRAYSCALE) for n in names}

    found, total = cascadeLists(cv2.CascadeClassifier(cascadePath), grey8, names)
    d = pooled(found, names)
    print('cascade (all cores): %.3f s, %d detections, AP@0.5 %.3f, AP@0.3 %.3f'
          % (total, len(d), averagePrecision(d, allBoxes, allIgnored),
             averagePrecision(d, allBoxes, allIgnored, 0.3)))

    svm = trainSvm(readFolder(os.path.join(facesFolder, 'learn')), readFolder(nonfacesFolder))
    found, total = hogLists(svm, grey8, names)
    d = pooled(found, names)
    print('HOG + linear SVM: %.3f s, %d detections, AP@0.5 %.3f, AP@0.3 %.3f'
          % (total, len(d), averagePrecision(d, allBoxes, allIgnored),
             averagePrecision(d, allBoxes, allIgnored, 0.3)))

    templates = sorted({os.path.basename(p).rsplit('-', 1)[0] for p in glob.glob(os.path.join(lists, '*-*.csv'))})
    for t in templates:
        found = {}
        for n in names:
            d = np.loadtxt(os.path.join(lists, '%s-%s.csv' % (t, n)), delimiter=',', ndmin=2)
            found[n] = d[:, :5] if d.size else np.zeros((0, 5))
        d = pooled(found, names)
        print('spDetect, %s template: %d detections, AP@0.5 %.3f, AP@0.3 %.3f'
              % (t, len(d), averagePrecision(d, allBoxes, allIgnored),
                 averagePrecision(d, allBoxes, allIgnored, 0.3)))


if __name__ == '__main__':
    main()
