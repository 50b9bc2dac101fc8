"""Learning a face template with the defaults beside a HOG + linear SVM
trained on the same data, in one run: sharedpursuit's
template(learn(FOLDER)) (the default refit against the first 16 photographs
of the background set, two mining rounds) and detectBaselines.trainSvm on
the same crops and the same 16 photographs (20 windows a photograph, one
round of hard negatives), taken in turn ROUNDS times; prints each time,
the medians and their ratio.

  PYTHONPATH=build/python SHAREDPURSUIT_BACKGROUND=build/backgroundImages \\
    /usr/bin/python3 bench/learningBeside.py FOLDER [ROUNDS]

Needs python3-opencv, python3-skimage and python3-sklearn (the baseline only).
"""
import os
import sys
import time

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sharedpursuit as sp  # noqa: E402
from detectBaselines import readFolder, trainSvm  # noqa: E402


def main():
    folder = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    photos = sp.background_set(count=16)
    faces = readFolder(folder)
    greys = [cv2.imread(p, cv2.IMREAD_GRAYSCALE).astype(float) / 255 for p in photos]
    mine, theirs = [], []
    for r in range(rounds):
        t = time.perf_counter()
        template = sp.template(sp.learn(folder, verbose=False))
        mine.append(time.perf_counter() - t)
        t = time.perf_counter()
        trainSvm(faces, [], photos=greys, perPhoto=20, miningRounds=1, balanced=True)
        theirs.append(time.perf_counter() - t)
        print(f"round {r + 1}: template {mine[-1]:.2f} s ({template['num_elements']} elements), "
              f"HOG + SVM {theirs[-1]:.2f} s", flush=True)
    print(f"median: template {np.median(mine):.2f} s, HOG + SVM {np.median(theirs):.2f} s, "
          f"ratio {np.median(mine) / np.median(theirs):.2f}")


if __name__ == "__main__":
    main()
