"""Pictures of a learned sketch and of detections, drawn as the Octave
toolkit draws them (spPictures, spDetectionPicture, spText), and written as
8-bit PNG files (whole or not at all: written under a temporary name, then
renamed)."""

import os
import tempfile

import numpy as np

from .images import resize

_GLYPHS = "0123456789abcdefghijklmnopqrstuvwxyz.,-_:()/=?#+ "
_ROWS = np.array([
    [14, 4, 14, 31, 2, 31, 6, 31, 14, 14, 0, 16, 0, 1, 0, 6, 0, 16, 4, 2, 16, 12, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 8, 0, 0, 14, 10, 0, 0],
    [17, 12, 17, 2, 6, 16, 8, 1, 17, 17, 0, 16, 0, 1, 0, 9, 0, 16, 0, 0, 16, 4, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 4, 4, 1, 0, 17, 10, 4, 0],
    [19, 4, 1, 4, 10, 30, 16, 2, 17, 17, 14, 22, 14, 13, 14, 8, 15, 22, 12, 6, 18, 4, 26, 22, 14, 30, 15, 22, 14, 28, 17, 17, 17, 17, 17, 31, 0, 0, 0, 0, 12, 8, 2, 2, 31, 1, 31, 4, 0],
    [21, 4, 2, 2, 18, 1, 30, 4, 14, 15, 1, 25, 16, 19, 17, 28, 17, 25, 4, 2, 20, 4, 21, 25, 17, 17, 17, 25, 16, 8, 17, 17, 17, 10, 17, 2, 0, 0, 31, 0, 0, 8, 2, 4, 0, 2, 10, 31, 0],
    [25, 4, 4, 1, 31, 1, 17, 8, 17, 1, 15, 17, 16, 17, 31, 8, 15, 17, 4, 2, 24, 4, 21, 17, 17, 30, 15, 16, 14, 8, 17, 17, 21, 4, 15, 4, 0, 12, 0, 0, 12, 8, 2, 8, 31, 4, 31, 4, 0],
    [17, 4, 8, 17, 2, 17, 17, 8, 17, 2, 17, 17, 17, 17, 16, 8, 1, 17, 4, 18, 20, 4, 17, 17, 17, 16, 1, 16, 1, 9, 19, 10, 21, 10, 1, 8, 12, 4, 0, 0, 12, 4, 4, 16, 0, 0, 10, 4, 0],
    [14, 14, 31, 14, 2, 14, 14, 8, 14, 12, 15, 30, 14, 15, 14, 8, 14, 17, 14, 12, 18, 14, 17, 17, 14, 16, 1, 16, 30, 6, 13, 4, 10, 17, 14, 31, 12, 8, 0, 31, 0, 2, 8, 0, 0, 4, 10, 0, 0]])


def text_ink(text, scale=1):
    """The 5 x 7 pixel font of the toolkit: a 7*scale x (6n-1)*scale bool array."""
    text = text.lower()
    ink = np.zeros((7, max(0, 6 * len(text) - 1)), bool)
    for i, ch in enumerate(text):
        g = _GLYPHS.find(ch)
        if g < 0:
            g = _GLYPHS.find("?")
        for b in range(5):
            ink[:, 6 * i + b] = (_ROWS[:, g] & (2 ** (4 - b))) > 0
    return np.kron(ink, np.ones((scale, scale), int)).astype(bool)


def _octave_round(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def _stage_png(picture, path):
    """Writes uint8(round(255 * clip(picture, 0, 1))) as PNG under a temporary
    name beside path (a uint8 picture as it is) and returns that name;
    nothing is left on failure."""
    from PIL import Image
    if picture.dtype == np.uint8:
        data = picture
    else:
        data = _octave_round(255 * np.clip(picture, 0, 1)).astype(np.uint8)
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".part", dir=folder)
    os.close(fd)
    try:
        Image.fromarray(data).save(temporary, format="PNG")
    except BaseException:
        os.remove(temporary)
        raise
    return temporary


def _commit_pngs(staged):
    """Renames each staged (temporary, path) into place; whatever happens,
    no temporary is left behind."""
    try:
        for temporary, path in staged:
            os.replace(temporary, path)
    finally:
        for temporary, _ in staged:
            if os.path.exists(temporary):
                os.remove(temporary)


def write_png(picture, path):
    """uint8(round(255 * clip(picture, 0, 1))) as PNG, written whole or not at
    all; a file that cannot be written is sharedPursuit:writeFailed."""
    try:
        _commit_pngs([(_stage_png(picture, path), path)])
    except OSError as err:
        from ._errors import WriteFailedError
        raise WriteFailedError("sharedPursuit:writeFailed", f'cannot write "{path}": {err}') from None
    return path


def _template_sketch(template, bank):
    R, C = (int(x) for x in template["working_size"])
    sketch = np.zeros((R, C))
    for n in range(int(template["num_elements"])):
        m, row, col = (int(x) for x in np.asarray(template["elements"])[n, :3])
        t = bank["templates"][m]
        h = (t.shape[0] - 1) // 2
        rr = row + np.arange(-h, h + 1)
        cc = col + np.arange(-h, h + 1)
        kr = (rr >= 1) & (rr <= R)
        kc = (cc >= 1) & (cc <= C)
        ix = np.ix_(rr[kr] - 1, cc[kc] - 1)
        sketch[ix] = np.maximum(sketch[ix], t[np.ix_(kr, kc)])
    return sketch


def detection_picture(grey, template, bank, detections):
    """The image in grey, every detection's box in yellow with its rank and
    score, the template's sketch in red inside it, the best drawn last:
    rows x cols x 3 uint8, round(255 v) of the drawing's values v in [0, 1]."""
    lo, hi = np.min(grey), np.max(grey)
    g = (grey - lo) / max(hi - lo, np.finfo(float).eps)
    planes = [g.copy(), g.copy(), g.copy()]
    rows, cols = grey.shape
    sketch = _template_sketch(template, bank)
    thick = max(1, int(_octave_round(min(rows, cols) / 500)))
    font = 1 + (min(rows, cols) >= 600)
    yellow = (1.0, 1.0, 0.0)
    for d in range(detections.shape[0] - 1, -1, -1):
        box = detections[d, 1:5].astype(int)
        if np.any(box[2:4] < 1):
            continue
        rr = box[0] - 1 + np.arange(1, box[2] + 1)
        cc = box[1] - 1 + np.arange(1, box[3] + 1)
        kr = (rr >= 1) & (rr <= rows)
        kc = (cc >= 1) & (cc <= cols)
        if kr.any() and kc.any() and sketch.size:
            s = np.minimum(1, np.maximum(0, resize(sketch, (box[2], box[3]))))[np.ix_(kr, kc)]
            ix = np.ix_(rr[kr] - 1, cc[kc] - 1)
            planes[0][ix] = np.maximum(planes[0][ix], s)
            planes[1][ix] = planes[1][ix] * (1 - s)
            planes[2][ix] = planes[2][ix] * (1 - s)
        r, c = rr[kr], cc[kc]
        sides = [(np.intersect1d(r, box[0] + np.arange(thick)), c),
                 (np.intersect1d(r, np.arange(box[0] + box[2] - thick, box[0] + box[2])), c),
                 (r, np.intersect1d(c, box[1] + np.arange(thick))),
                 (r, np.intersect1d(c, np.arange(box[1] + box[3] - thick, box[1] + box[3])))]
        for sr, sc in sides:
            for p in range(3):
                planes[p][np.ix_(sr - 1, sc - 1)] = yellow[p]
        label = f"{d + 1} {_g4(detections[d, 0])}"
        ink = text_ink(label, font)
        mark = np.zeros((ink.shape[0] + 2, ink.shape[1] + 2), bool)
        mark[1:-1, 1:-1] = ink
        h, w = mark.shape
        top = box[0] - h
        if top < 1:
            top = box[0]
        top = max(1, min(top, rows - h + 1))
        left = max(1, min(box[1], cols - w + 1))
        lr = top - 1 + np.arange(1, h + 1)
        lc = left - 1 + np.arange(1, w + 1)
        klr = (lr >= 1) & (lr <= rows)
        klc = (lc >= 1) & (lc <= cols)
        m = mark[np.ix_(klr, klc)].astype(float)
        for p in range(3):
            planes[p][np.ix_(lr[klr] - 1, lc[klc] - 1)] = yellow[p] * m
    return _octave_round(255 * np.clip(np.stack(planes, axis=2), 0, 1)).astype(np.uint8)


def _g4(x):
    """printf's %.4g."""
    return "%.4g" % x


# ---- the pictures of a learned sketch (spPictures) ----

def _sketch_picture(s):
    top = np.max(s)
    if not (top > 0):
        top = 1
    return 1 - np.minimum(1, np.maximum(0, s / top))


def _sorted_at(img, fraction):
    v = np.sort(img.ravel(order="F"))
    return v[max(1, int(_octave_round(fraction * v.size))) - 1]


def _image_picture(img):
    lo, hi = _sorted_at(img, 0.01), _sorted_at(img, 0.99)
    if not (hi > lo):
        hi = lo + 1
    return np.minimum(1, np.maximum(0, (img - lo) / (hi - lo)))


def _signed_picture(r):
    top = _sorted_at(np.abs(r), 0.995)
    if not (top > 0):
        top = 1
    return np.minimum(1, np.maximum(0, 0.5 + 0.5 * r / top))


def _besides(a, b, gap):
    if a is None:
        return b
    filler = 0.75 * np.ones((a.shape[0], gap) + a.shape[2:])
    return np.concatenate([a, filler, b], axis=1)


def _below(a, b, gap):
    if a is None:
        return b
    filler = 0.75 * np.ones((gap, a.shape[1]) + a.shape[2:])
    return np.concatenate([a, filler, b], axis=0)


def _enlarge(a, factor):
    return np.repeat(np.repeat(a, factor, axis=0), factor, axis=1)


def _fit_text(text, width):
    ink = text_ink(text, 2)
    if ink.shape[1] > width:
        ink = text_ink(text, 1)
    if ink.shape[1] > width:
        ink = ink[:, :max(0, width)]
    return ink


def _labelled(p, text):
    ink = _fit_text(text, p.shape[1] - 4)
    strip = np.ones((ink.shape[0] + 6, p.shape[1]) + p.shape[2:])
    strip[3:3 + ink.shape[0], 2:2 + ink.shape[1], ...] = (~ink)[(...,) + (None,) * (p.ndim - 2)]
    return np.concatenate([strip, p], axis=0)


def _empty_note(p):
    inks = [_fit_text(t, p.shape[1] - 4) for t in ("nothing selected", "at this scale")]
    height = inks[0].shape[0] + 4 + inks[1].shape[0]
    top = max(0, (p.shape[0] - height) // 2)
    for ink in inks:
        r = top + np.arange(ink.shape[0])
        c = (p.shape[1] - ink.shape[1]) // 2 + np.arange(ink.shape[1])
        r = r[r < p.shape[0]]
        block = p[np.ix_(r, c)]
        block[ink[:r.size, :]] = 0.45
        p[np.ix_(r, c)] = block
        top += ink.shape[0] + 4
    return p


def _slot_label(result, q):
    bank = result["bank"]
    if q < bank["numScales"]:
        first = np.flatnonzero((bank["slot"] == q) & ~bank["isSquare"])[0]
        return f"scale {q}: half size {int(_octave_round(bank['halfSizes'][first]))}"
    if q == bank["numScales"] and bank["numSquareFilters"] > 0:
        return "centre-surround"
    return f"slot {q}"


def pictures(result, out_folder="out"):
    """Write the pictures of a learned sketch into out_folder, as spPictures
    does: commonSketch.png, scaleSketches.png, montageNN.png (per image its
    normalised image, its sketch and its reconstruction, 25 images a page)
    and overlay.png. Returns the paths written. Anything but a result of
    learn() is refused (sharedPursuit:badResult) before a folder is made;
    a detection's picture is written by detect(..., file=path)."""
    from ._errors import SharedPursuitError, WriteFailedError
    from .options import value_text
    from .templates import check_result
    result = check_result(result, "pictures", for_pictures=True)
    if not (isinstance(out_folder, (str, os.PathLike)) and isinstance(os.fspath(out_folder), str) and os.fspath(out_folder)):
        raise SharedPursuitError("sharedPursuit:noFolder",
                                 f"pictures: out_folder must be a folder name, not {value_text(out_folder)}")
    if os.path.exists(out_folder) and not os.path.isdir(out_folder):
        raise SharedPursuitError("sharedPursuit:noFolder", f'pictures: "{os.fspath(out_folder)}" is a file, not a folder')
    # Every picture is drawn and written under a temporary name first, and
    # renamed into place only when all are written: a failure leaves the
    # folder as it was.
    staged = []
    try:
        os.makedirs(out_folder, exist_ok=True)
        try:
            _draw_pictures(result, out_folder, staged)
        except BaseException:
            for temporary, _ in staged:
                os.remove(temporary)
            raise
        _commit_pngs(staged)
    except OSError as err:
        if isinstance(err, SharedPursuitError):
            raise
        raise WriteFailedError("sharedPursuit:writeFailed", f'pictures: cannot write into "{out_folder}": {err}') from None
    return [path for _, path in staged]


def _draw_pictures(result, out_folder, staged):
    common = result["common_sketch"]
    rows, cols = common.shape
    big = max(1, -(-300 // max(rows, cols)))
    small = max(1, -(-200 // max(rows, cols)))
    def write(picture, name):
        path = os.path.join(out_folder, name)
        staged.append((_stage_png(picture, path), path))

    write(_enlarge(_sketch_picture(common), big), "commonSketch.png")
    slots = result["common_scale_sketches"]
    bank = result["bank"]
    used = min(len(slots), bank["numScales"] + (bank["numSquareFilters"] > 0))
    row = None
    for q in range(used):
        panel = _enlarge(_sketch_picture(slots[q]), big)
        if not np.any(slots[q] > 0):
            panel = _empty_note(panel)
        row = _besides(row, _labelled(panel, _slot_label(result, q)), 3 * big)
    write(row, "scaleSketches.png")
    K = len(result["images"])
    tile_width = 3 * cols * small + 6 * small
    per_column = 5
    columns = max(1, min(5, (4000 + 8) // (tile_width + 8)))
    per_page = per_column * columns
    pages = -(-K // per_page)
    for page in range(1, pages + 1):
        montage = None
        first, last = (page - 1) * per_page + 1, min(K, page * per_page)
        for top in range(first, last + 1, per_column):
            column = None
            for k in range(top, min(last, top + per_column - 1) + 1):
                triple = _besides(_besides(_image_picture(result["images"][k - 1]),
                                           _sketch_picture(result["image_sketches"][k - 1]), 3),
                                  _signed_picture(result["reconstructions"][k - 1]), 3)
                name = result["names"][k - 1] if result.get("names") and result["names"][k - 1] else ""
                label = f"image {k}: {name}" if name else f"image {k}"
                column = _below(column, _labelled(_enlarge(triple, small), label), 3 * small)
            if montage is not None and column.shape[0] < montage.shape[0]:
                column = np.concatenate([column, np.ones((montage.shape[0] - column.shape[0], column.shape[1]))])
            montage = column if montage is None else np.concatenate(
                [montage, 0.75 * np.ones((montage.shape[0], 8)), column], axis=1)
        write(montage, f"montage{page:02d}.png")
    base = _image_picture(result["images"][0])
    strength = np.minimum(1, np.maximum(0, common / max(np.max(common), np.finfo(float).eps)))
    colour = np.stack([base * (1 - strength) + strength, base * (1 - strength), base * (1 - strength)], axis=2)
    write(_enlarge(colour, big), "overlay.png")
