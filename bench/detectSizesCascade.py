"""One line of bench/detectSizes.sh: OpenCV's frontal-face cascade on the
sheet resized (nearest pixel) to W x H, in a fresh process, on all cores:
a first call, then the best of three, and the rise of the peak resident
memory over the process before the first call.

    /usr/bin/python3 detectSizesCascade.py SHEET CASCADE W H
"""
import resource
import sys
import time

import cv2


def main():
    sheet, cascadePath, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    photo = cv2.resize(cv2.imread(sheet, cv2.IMREAD_GRAYSCALE), (width, height), interpolation=cv2.INTER_NEAREST)
    cascade = cv2.CascadeClassifier(cascadePath)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    detect = lambda: cascade.detectMultiScale3(photo, scaleFactor=1.1, minNeighbors=3, minSize=(25, 25),
                                               outputRejectLevels=True)
    detect()
    times = []
    for _ in range(3):
        t = time.perf_counter()
        rects = detect()[0]
        times.append(time.perf_counter() - t)
    peak = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
    print("size %d %d cascade time %.3f peak %.0f detections %d" % (width, height, min(times), peak, len(rects)))


if __name__ == "__main__":
    main()
