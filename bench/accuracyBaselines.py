"""The accuracy benchmark's tables: every labelled set, every detector.

Run by bench/accuracyBench.sh with Debian's python3 (python3-opencv,
python3-skimage, python3-sklearn; for the benchmark only) after
bench/accuracyBench.m has written the toolkit's detection lists. For each
set of photographs it runs OpenCV's frontal-face cascade and the HOG +
linear SVM of detectBaselines.py, trained on the same 50 face crops as the
templates against the same photographs without people (one round of hard
negatives), and prints one table per set: average precision at IoU 0.5 and
0.3 with all photographs of the set in one ranking (faces marked difficult
or ignored count neither way, as in PASCAL VOC), the best-30 count (faces
found among each photograph's 30 best detections, summed over the set),
learning and detection times; then the average precision of each
photograph. Writes OUT/results.csv and, in OUT/pictures/SET/, a picture
of each photograph's best detections for the defaults, the best template
variant, the cascade and the HOG + SVM.

  python3 accuracyBaselines.py DATA OUT CASCADE FACEBOXES GROUPBOXES MUSICBOXES
"""
import csv
import glob
import os
import sys
import time

import cv2
import numpy as np

from detectBaselines import averagePrecision, iou, readFolder, trainSvm
from heldOutBaselines import cascadeLists, hogLists, pooled

HELD_OUT = 'music'   # kept out of every choice: reported apart, never used to pick a variant
BEST30 = 30


def readLabels(path, photo=None):
    """{photo: (n x 4 boxes, n ignored flags)} of the three label formats:
    photo,top,left,height,width,difficult (../shared/faces/boxes.csv),
    file,top,left,height,width,ignored (musicFaces.csv) and
    top,left,height,width,ignored of one photograph (groupFaces.csv)."""
    out = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            name = row.get('photo') or row.get('file') or photo
            flag = row.get('difficult', row.get('ignored'))
            boxes, ignored = out.setdefault(name, ([], []))
            boxes.append([float(row[k]) for k in ('top', 'left', 'height', 'width')])
            ignored.append(flag.strip() == '1')
    return {k: (np.array(b).reshape(-1, 4), np.array(i, bool)) for k, (b, i) in out.items()}


def found30(dets, boxes, ignored):
    """Counted faces matched (IoU >= 0.5, each once) by the 30 best detections."""
    taken = np.zeros(len(boxes), bool)
    for d in dets[np.argsort(-dets[:, 0], kind='stable')][:BEST30]:
        if not len(boxes):
            break
        o = iou(d[1:5], boxes)
        free = np.where(~ignored & ~taken & (o >= 0.5))[0]
        if len(free):
            taken[free[np.argmax(o[free])]] = True
    return int(taken.sum())


def evaluate(found, labels, names):
    allBoxes = pooled({n: [[0, *b] for b in labels[n][0]] for n in names}, names)[:, 1:5]
    allIgnored = np.concatenate([labels[n][1] for n in names])
    d = pooled(found, names)
    per = {n: averagePrecision(np.asarray(found[n], float).reshape(-1, 5), *labels[n]) for n in names}
    return (averagePrecision(d, allBoxes, allIgnored), averagePrecision(d, allBoxes, allIgnored, 0.3),
            sum(found30(np.asarray(found[n], float).reshape(-1, 5), *labels[n]) for n in names), per)


def picture(grey8, dets, boxes, ignored, path, label):
    img = cv2.cvtColor(grey8, cv2.COLOR_GRAY2BGR)
    thick = max(1, round(max(img.shape) / 500))
    for b, ig in zip(boxes, ignored):
        cv2.rectangle(img, (int(b[1]) - 1, int(b[0]) - 1), (int(b[1] + b[3]) - 2, int(b[0] + b[2]) - 2),
                      (0, 200, 255) if ig else (0, 200, 0), thick)
    k = max(3, int(np.sum(~ignored)))
    dets = np.asarray(dets, float).reshape(-1, 5)
    for r, d in enumerate(dets[np.argsort(-dets[:, 0], kind='stable')][:k]):
        p1, p2 = (int(d[2]) - 1, int(d[1]) - 1), (int(d[2] + d[4]) - 2, int(d[1] + d[3]) - 2)
        cv2.rectangle(img, p1, p2, (0, 0, 255), thick)
        cv2.putText(img, str(r + 1), (p1[0] + 2, p1[1] + 12 * thick), cv2.FONT_HERSHEY_SIMPLEX, 0.4 * thick,
                    (0, 0, 255), thick)
    cv2.putText(img, label, (5, 15 * thick), cv2.FONT_HERSHEY_SIMPLEX, 0.5 * thick, (255, 0, 0), thick)
    cv2.imwrite(path, img)


def main():
    data, out, cascadePath, faceBoxes, groupBoxes, musicBoxes = sys.argv[1:7]
    sets = [('faces', os.path.join(data, 'faces'), readLabels(faceBoxes)),
            ('sheet', os.path.join(data, 'realImages'), readLabels(groupBoxes, 'groupPhoto')),
            ('music', os.path.join(data, 'realImages', 'musicPhotos'), readLabels(musicBoxes))]
    times = {}
    with open(os.path.join(out, 'times.csv')) as f:
        for row in csv.DictReader(f):
            times[(row['variant'], row['set'])] = row
    variants = list(dict.fromkeys(v for v, _ in times))

    faces = readFolder(os.path.join(data, 'realImages', 'faces', 'learn'))
    background = [cv2.imread(p, cv2.IMREAD_GRAYSCALE).astype(float) / 255
                  for p in sorted(glob.glob(os.path.join(data, 'backgroundImages', '*.png')))]
    # As the templates' negatives: 20 windows a photograph, one round of
    # hard negatives, the classes weighed alike; and the same without the
    # round, which a HOG + SVM does better without on these sets.
    svms = {}
    for name, rounds in (('HOG+SVM', 1), ('HOG+SVM-nomining', 0)):
        t = time.perf_counter()
        svm = trainSvm(faces, [], photos=background, perPhoto=20, miningRounds=rounds, balanced=True)
        svms[name] = (svm, time.perf_counter() - t)
    cascade = cv2.CascadeClassifier(cascadePath)

    results = {}   # (detector, set) -> (ap50, ap30, found30, per-photo AP, learn, detect)
    lists = {}
    for setName, folder, labels in sets:
        names = sorted(labels)
        grey8 = {n: cv2.imread(os.path.join(folder, n + '.png'), cv2.IMREAD_GRAYSCALE) for n in names}
        found, total = cascadeLists(cascade, grey8, names)
        results[('cascade', setName)] = evaluate(found, labels, names) + (float('nan'), total)
        lists[('cascade', setName)] = found
        for svmName, (svm, svmLearn) in svms.items():
            found, total = hogLists(svm, grey8, names)
            results[(svmName, setName)] = evaluate(found, labels, names) + (svmLearn, total)
            lists[(svmName, setName)] = found
        for v in variants:
            if (v, setName) not in times:
                continue
            found = {}
            for n in names:
                d = np.loadtxt(os.path.join(out, 'lists', v, setName, n + '.csv'), delimiter=',', ndmin=2)
                found[n] = d[:, :5] if d.size else np.zeros((0, 5))
            row = times[(v, setName)]
            results[(v, setName)] = evaluate(found, labels, names) + (float(row['learn']), float(row['detect']))
            lists[(v, setName)] = found

    # The best variant, chosen on the sets that are not held out.
    chosen = [s for s, _, _ in sets if s != HELD_OUT]
    best = max(variants, key=lambda v: np.mean([results[(v, s)][0] for s in chosen if (v, s) in results]))
    detectors = variants + list(svms) + ['cascade']
    with open(os.path.join(out, 'results.csv'), 'w') as f:
        f.write('detector,set,ap50,ap30,found30,faces,learn,detect\n')
        for setName, folder, labels in sets:
            count = int(sum(np.sum(~labels[n][1]) for n in labels))
            heldNote = ' (HELD OUT: kept out of every choice)' if setName == HELD_OUT else ''
            print('\n== set %s: %d photographs, %d faces count, %d ignored%s'
                  % (setName, len(labels), count, int(sum(np.sum(labels[n][1]) for n in labels)), heldNote))
            print('%-24s %7s %7s %8s %8s %8s %9s' % ('detector', 'AP@0.5', 'AP@0.3', 'best-30', 'learn s', 'detect s',
                                                     'elements'))
            for d in detectors:
                if (d, setName) not in results:
                    continue
                ap50, ap30, f30, per, learn, detect = results[(d, setName)]
                el = times.get((d, setName), {}).get('elements', '')
                print('%-24s %7.3f %7.3f %4d/%-3d %8.2f %8.2f %9s' % (d + ('  *' if d == best else ''), ap50, ap30,
                                                                      f30, count, learn, detect, el))
                f.write('%s,%s,%.4f,%.4f,%d,%d,%.3f,%.3f\n' % (d, setName, ap50, ap30, f30, count, learn, detect))
            names = sorted(labels)
            if len(names) > 1:
                shown = ['defaults', best, 'HOG+SVM', 'cascade']
                shown = list(dict.fromkeys(x for x in shown if (x, setName) in results))
                print('per photograph, AP@0.5 (faces that count):')
                print('  %-14s %5s ' % ('photo', 'faces') + ' '.join('%20s' % x for x in shown))
                for n in names:
                    print('  %-14s %5d ' % (n, int(np.sum(~labels[n][1])))
                          + ' '.join('%20.3f' % results[(x, setName)][3][n] for x in shown))
            pics = os.path.join(out, 'pictures', setName)
            os.makedirs(pics, exist_ok=True)
            for n in names:
                grey8 = cv2.imread(os.path.join(folder, n + '.png'), cv2.IMREAD_GRAYSCALE)
                for d in dict.fromkeys(['defaults', best, 'HOG+SVM', 'cascade']):
                    if (d, setName) in lists:
                        picture(grey8, lists[(d, setName)][n], *labels[n], os.path.join(pics, '%s-%s.png' % (n, d)),
                                '%s: %s' % (n, d))
    print('\n* best template variant on the sets not held out (mean pooled AP@0.5 over %s): %s'
          % (', '.join(chosen), best))
    print('pictures of the best detections (red, numbered; green: faces that count, yellow: ignored): %s'
          % os.path.join(out, 'pictures'))


if __name__ == '__main__':
    main()
