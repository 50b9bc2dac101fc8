"""Detectors to compare spDetect with, on the benchmark's photograph.

Run by bench/detectBench.sh with Debian's python3 (python3-opencv,
python3-skimage, python3-sklearn; for the benchmark only). It times, on the
same photo and in the same run as the toolkit:
  - the frontal-face cascade of opencv-data (haarcascade_frontalface_default),
    on all cores and on one thread;
  - a HOG + linear SVM sliding window (scikit-image's HOG, scikit-learn's
    LinearSVC) trained on the same 50 face crops the template learned from,
    mirrored, against the 100 non-face patches of the same set and random
    patches of scikit-image's photographs without people;
and the HOG + SVM scoring of the crops spScore scores. Every detector's
list (also the toolkit's, from a CSV file) gets its average precision at
intersection over union 0.5 against the hand-labelled boxes.

  python3 detectBaselines.py PHOTO BOXES CASCADE FACES NONFACES [OURS.csv ...]
"""
import csv
import glob
import os
import sys
import time

import cv2
import numpy as np
from skimage import data as skdata
from skimage.feature import hog
from skimage.transform import resize
from sklearn.svm import LinearSVC

CROP = 25
CELL = 5
HOG_ARGS = dict(orientations=9, pixels_per_cell=(CELL, CELL), cells_per_block=(2, 2),
                block_norm='L2-Hys', feature_vector=False)


def readBoxes(path):
    boxes, ignored = [], []
    with open(path) as f:
        for row in csv.DictReader(f):
            boxes.append([float(row[k]) for k in ('top', 'left', 'height', 'width')])
            ignored.append(row['ignored'].strip() == '1')
    return np.array(boxes), np.array(ignored)


def iou(a, b):
    """a: 4 values, b: n x 4 (top, left, height, width)."""
    top = np.maximum(a[0], b[:, 0])
    left = np.maximum(a[1], b[:, 1])
    bottom = np.minimum(a[0] + a[2], b[:, 0] + b[:, 2])
    right = np.minimum(a[1] + a[3], b[:, 1] + b[:, 3])
    inter = np.clip(bottom - top, 0, None) * np.clip(right - left, 0, None)
    return inter / (a[2] * a[3] + b[:, 2] * b[:, 3] - inter)


def averagePrecision(detections, boxes, ignored, threshold=0.5):
    """detections: n x 5 (score, top, left, height, width). A detection is
    right when it overlaps a counted face not yet taken by IoU >= threshold;
    one that overlaps only an ignored face is left out; the rest are wrong.
    The area under the precision-recall curve, precision made monotone."""
    order = np.argsort(-detections[:, 0], kind='stable') if len(detections) else []
    taken = np.zeros(len(boxes), bool)
    hits = []
    for i in order:
        o = iou(detections[i, 1:5], boxes)
        free = np.where(~ignored & ~taken & (o >= threshold))[0]
        if len(free):
            taken[free[np.argmax(o[free])]] = True
            hits.append(1)
        elif np.any(ignored & (o >= threshold)):
            continue
        else:
            hits.append(0)
    positives = int(np.sum(~ignored))
    if not hits or positives == 0:
        return 0.0
    hits = np.array(hits)
    tp = np.cumsum(hits)
    precision = tp / np.arange(1, len(hits) + 1)
    recall = tp / positives
    precision = np.maximum.accumulate(precision[::-1])[::-1]
    previous = np.concatenate([[0], recall[:-1]])
    return float(np.sum((recall - previous) * precision))


def nms(cands, maxOverlap=0.3, cap=100):
    order = np.argsort(-cands[:, 0], kind='stable')
    kept = []
    for i in order:
        if len(kept) >= cap:
            break
        if kept and np.any(iou(cands[i, 1:5], cands[kept, 1:5]) > maxOverlap):
            continue
        kept.append(i)
    return cands[kept]


def readFolder(folder):
    return [cv2.imread(f, cv2.IMREAD_GRAYSCALE).astype(float) / 255
            for f in sorted(glob.glob(os.path.join(folder, '*.png')))]


def hogVector(img):
    return hog(img, **HOG_ARGS).ravel()


SKIMAGE_PHOTOS = ('coffee', 'chelsea', 'brick', 'grass', 'gravel', 'rocket', 'coins', 'moon',
                  'page', 'text', 'horse', 'hubble_deep_field', 'immunohistochemistry')


def skimagePhotos():
    """scikit-image's photographs without people, grey in [0, 1]."""
    out = []
    for name in SKIMAGE_PHOTOS:
        img = getattr(skdata, name)().astype(float)
        if img.ndim == 3:
            img = img[..., :3] @ [0.2989, 0.5870, 0.1140]
        out.append(img / max(img.max(), 1))
    return out


def randomPatches(photos, perPhoto, rng):
    """perPhoto square patches of each photograph at random places and
    sizes (CROP up to half the shorter side), brought to CROP x CROP."""
    patches = []
    for img in photos:
        for _ in range(perPhoto):
            side = int(rng.integers(CROP, max(CROP + 1, min(img.shape) // 2)))
            r = int(rng.integers(0, img.shape[0] - side + 1))
            c = int(rng.integers(0, img.shape[1] - side + 1))
            patches.append(resize(img[r:r + side, c:c + side], (CROP, CROP), anti_aliasing=True))
    return patches


def fitSvm(positives, negatives, balanced=False):
    X = np.array([hogVector(p) for p in positives + negatives])
    y = np.r_[np.ones(len(positives)), np.zeros(len(negatives))]
    return LinearSVC(C=0.01, max_iter=20000, class_weight='balanced' if balanced else None).fit(X, y)


def trainSvm(faces, nonfaces, seed=1, photos=None, perPhoto=40, miningRounds=0, hardPerPhoto=20, balanced=False):
    """A linear SVM on the HOG of the faces and their mirror images against
    the nonfaces and perPhoto random patches of each photograph without
    faces (scikit-image's when photos is None); then miningRounds times the
    best hardPerPhoto detections scoring above -1 (wrong, or within the
    margin) on each of those photographs join the negatives and the SVM is
    fitted again. balanced weighs the two classes alike (as the
    template's logistic fit does), whatever their counts."""
    rng = np.random.default_rng(seed)
    positives = faces + [f[:, ::-1] for f in faces]
    photos = skimagePhotos() if photos is None else photos
    negatives = list(nonfaces) + randomPatches(photos, perPhoto, rng)
    svm = fitSvm(positives, negatives, balanced)
    for _ in range(miningRounds):
        hard = []
        for img in photos:
            scales = 2 ** (np.arange(0, 64) / 4)
            scales = scales[scales * CROP <= min(img.shape)]
            found = hogDetect(img, svm, scales)
            for d in found[found[:, 0] > -1][:hardPerPhoto]:
                top, left, side = int(d[1]) - 1, int(d[2]) - 1, int(round(d[3]))
                hard.append(resize(img[top:top + side, left:left + side], (CROP, CROP), anti_aliasing=True))
        if not hard:
            break
        negatives += hard
        svm = fitSvm(positives, negatives, balanced)
    return svm


def hogDetect(photo, svm, scales):
    """Every window of CROP x CROP at CELL-pixel steps of the photo resized
    by 1 / scale, scored by the SVM through the image's HOG blocks."""
    nb = CROP // CELL - 1   # blocks per window side
    w = svm.coef_.reshape(nb, nb, 2, 2, HOG_ARGS['orientations'])
    b = svm.intercept_[0]
    cands = []
    for s in scales:
        size = (int(round(photo.shape[0] / s)), int(round(photo.shape[1] / s)))
        if min(size) < CROP:
            continue
        img = cv2.resize(photo, (size[1], size[0]), interpolation=cv2.INTER_AREA)
        blocks = hog(img, **HOG_ARGS)
        windows = np.lib.stride_tricks.sliding_window_view(blocks, (nb, nb), axis=(0, 1))
        score = np.einsum('ijabcxy,xyabc->ij', windows, w) + b
        rr, cc = np.nonzero(score > -0.5)
        side = np.full(len(rr), CROP * s)
        cands.append(np.c_[score[rr, cc], rr * CELL * s + 1, cc * CELL * s + 1, side, side])
    cands = np.concatenate(cands) if cands else np.zeros((0, 5))
    return nms(cands)


def main():
    photoPath, boxesPath, cascadePath, facesFolder, nonfacesFolder = sys.argv[1:6]
    ours = sys.argv[6:]
    boxes, ignored = readBoxes(boxesPath)
    photo8 = cv2.imread(photoPath, cv2.IMREAD_GRAYSCALE)
    photo = photo8.astype(float) / 255
    scales = 2 ** (np.arange(0, 64) / 4)
    scales = scales[scales * CROP <= min(photo.shape)]

    cascade = cv2.CascadeClassifier(cascadePath)
    for threads, label in ((cv2.getNumberOfCPUs(), 'all cores'), (1, 'one thread')):
        cv2.setNumThreads(threads)
        times = []
        for _ in range(3):
            t = time.perf_counter()
            rects, _, weights = cascade.detectMultiScale3(photo8, scaleFactor=1.1, minNeighbors=3,
                                                           minSize=(CROP, CROP), outputRejectLevels=True)
            times.append(time.perf_counter() - t)
        dets = np.array([[wt, r[1] + 1, r[0] + 1, r[3], r[2]] for r, wt in zip(rects, np.ravel(weights))]) \
            if len(rects) else np.zeros((0, 5))
        print('cascade (%s): %.3f s (best of 3), %d detections, AP@0.5 %.3f'
              % (label, min(times), len(dets), averagePrecision(dets, boxes, ignored)))
    cv2.setNumThreads(cv2.getNumberOfCPUs())

    faces = readFolder(os.path.join(facesFolder, 'learn'))
    nonfaces = readFolder(nonfacesFolder)
    t = time.perf_counter()
    svm = trainSvm(faces, nonfaces)
    print('HOG + linear SVM: trained in %.2f s' % (time.perf_counter() - t))
    times = []
    for _ in range(2):
        t = time.perf_counter()
        dets = hogDetect(photo, svm, scales)
        times.append(time.perf_counter() - t)
    print('HOG + linear SVM detection (%d scales): %.3f s (best of 2), %d detections, AP@0.5 %.3f'
          % (len(scales), min(times), len(dets), averagePrecision(dets, boxes, ignored)))

    crops = readFolder(os.path.join(facesFolder, 'learn')) + readFolder(os.path.join(facesFolder, 'heldout')) + nonfaces
    crops = crops + [c[:, ::-1] for c in crops]
    times = []
    for _ in range(5):
        t = time.perf_counter()
        svm.decision_function(np.array([hogVector(c) for c in crops]))
        times.append(time.perf_counter() - t)
    print('HOG + linear SVM scoring of %d crops of %d x %d, features included: %.4f s (best of 5)'
          % (len(crops), CROP, CROP, min(times)))

    for path in ours:
        d = np.loadtxt(path, delimiter=',', ndmin=2)
        d = d[:, :5] if d.size else np.zeros((0, 5))
        print('%s: %d detections, AP@0.5 %.3f' % (os.path.basename(path), len(d), averagePrecision(d, boxes, ignored)))


if __name__ == '__main__':
    main()
