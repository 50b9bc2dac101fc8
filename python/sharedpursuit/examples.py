"""The synthetic example set (spExampleImages) and the demo (spDemo)."""

import math
import os
import time

import numpy as np

from .templates import uniform


def _gaussians(seed, stream, n):
    u = uniform(seed, stream, 2 * n)
    return np.sqrt(-2 * np.log(u[:n])) * np.cos(2 * math.pi * u[n:])


def _round(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def _splat(picture, points, amplitude):
    rows, cols = picture.shape
    dr, dc = np.meshgrid(np.arange(-3, 4), np.arange(-3, 4), indexing="ij")
    dr, dc = dr.ravel(order="F"), dc.ravel(order="F")
    pr = _round(points[:, :1]) + dr[None, :]
    pc = _round(points[:, 1:2]) + dc[None, :]
    d2 = (pr - points[:, :1]) ** 2 + (pc - points[:, 1:2]) ** 2
    value = amplitude[:, None] * np.exp(-d2 / (2 * 0.8 ** 2))
    inside = (pr >= 1) & (pr <= rows) & (pc >= 1) & (pc <= cols)
    index = (pr[inside] - 1 + (pc[inside] - 1) * rows).astype(int)
    drawn = np.zeros(rows * cols)
    np.maximum.at(drawn, index, value[inside])
    flat = picture.ravel(order="F")
    return np.maximum(flat, drawn).reshape((rows, cols), order="F")


def example_images(K=10, rows=100, cols=None, seed=1):
    """K synthetic images of one closed outline (a wobbly circle, slightly
    turned, scaled and shifted per image) among short clutter segments and
    noise, the same on every host as spExampleImages gives them. Returns
    (images, truth): a list of rows x cols arrays and per image its outline
    points, their orientations and its shift."""
    from ._errors import SharedPursuitError
    from .options import is_whole, memory_check, real_scalar, value_text
    cols = rows if cols is None else cols
    for name, v, lo in (("K", K, 1), ("rows", rows, 1), ("cols", cols, 1), ("seed", seed, 0)):
        x = real_scalar(v)
        if x is None or not (is_whole(x) and lo <= x <= 2 ** 32 - 1):
            raise SharedPursuitError("sharedPursuit:badOption", f"example_images: {name} = {value_text(v)} is not "
                                                                f"accepted: it must be a whole number from {lo} to "
                                                                f"4294967295")
    K, rows, cols, seed = int(K), int(rows), int(cols), int(seed)
    # Per image its picture, its noise and the splatting's temporaries.
    memory_check(8.0 * 4 * rows * cols * (K + 1), f"example_images: {K} images of {rows} x {cols}",
                 "ask for fewer or smaller images")
    radius = 0.28 * min(rows, cols)
    centre = ((rows + 1) / 2, (cols + 1) / 2)
    num_points = math.ceil(2 * math.pi * radius * 1.5 * 5)
    t = np.arange(num_points) * (2 * math.pi / num_points)
    images, truth = [], []
    for k in range(1, K + 1):
        g = _gaussians(seed, 10 * k + 1, 4)
        u = uniform(seed, 10 * k + 2, 2)
        a3 = 0.2 + 0.02 * g[0]
        a2 = 0.08 + 0.02 * g[1]
        turn = 0.03 * g[2]
        scale = 1 + 0.02 * g[3]
        shift = 2 * (2 * u - 1)
        r = radius * scale * (1 + a3 * np.cos(3 * t) + a2 * np.cos(2 * t + 1))
        points = np.column_stack([centre[0] + shift[0] + r * np.cos(t + turn), centre[1] + shift[1] + r * np.sin(t + turn)])
        tangent = np.roll(points, -1, axis=0) - np.roll(points, 1, axis=0)
        orientation = np.mod(np.arctan2(tangent[:, 1], tangent[:, 0]), math.pi)
        picture = _splat(np.zeros((rows, cols)), points, np.ones(num_points))
        num_clutter = int(_round(rows * cols / 160))
        cu = uniform(seed, 10 * k + 3, 5 * num_clutter).reshape((num_clutter, 5), order="F")
        for i in range(num_clutter):
            length = 3 + 8 * cu[i, 2]
            phi = math.pi * cu[i, 3]
            s = np.arange(-length / 2, length / 2 + 1e-12, 0.25)
            s = s[s <= length / 2]
            mid = (0.5 + rows * cu[i, 0], 0.5 + cols * cu[i, 1])
            segment = np.column_stack([mid[0] + s * math.cos(phi), mid[1] + s * math.sin(phi)])
            picture = _splat(picture, segment, (0.4 + 0.6 * cu[i, 4]) * np.ones(s.size))
        noise = _gaussians(seed, 10 * k + 4, rows * cols).reshape((rows, cols), order="F")
        images.append(0.2 + 0.6 * (picture + 0.1 * noise))
        truth.append({"points": points, "orientation": orientation, "shift": shift})
    return images, truth


def demo(folder=None, out_folder="out"):
    """What make demo does: learn from the example set (or the images of
    folder), print the run and write its pictures into out_folder."""
    from .filters import filter_bank
    from .learning import learn
    from .drawing import pictures, write_png
    started = time.time()
    if not folder:
        K, rows, cols, seed = 10, 100, 100, 1
        images, _ = example_images(K, rows, cols, seed)
        print(f"Example set: {K} images of {rows} x {cols}, example_images({K}, {rows}, {cols}, {seed})")
        image_folder = os.path.join(out_folder, "images")
        os.makedirs(image_folder, exist_ok=True)
        for k, img in enumerate(images, 1):
            write_png(img, os.path.join(image_folder, f"image{k:02d}.png"))
        source = images
    else:
        print(f"Images from {folder}")
        source = folder
    bank = filter_bank()
    o = bank["opts"]
    print(f"Filters: {bank['numFilters']} = {o['numOrientations']} orientations x {o['numScales']} scales "
          f"(half sizes {[int(h) for h in o['halfSizes']]}) + {o['numSquareFilters']} centre-surround")
    result = learn(source)
    print(f"Learned from {len(result['images'])} images of {result['rows']} x {result['cols']}")
    files = pictures(result, out_folder)
    print(f"Pictures written to {os.path.abspath(out_folder)}:")
    for f in files:
        print(f"  {os.path.basename(f)}")
    if not folder:
        print(f"  images/ (the example images, for: python3 -m sharedpursuit demo {os.path.join(out_folder, 'images')})")
    print(f"Done in {time.time() - started:.1f} s")
    return result
