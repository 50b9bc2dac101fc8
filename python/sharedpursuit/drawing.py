"""Pictures of a learned sketch and of detections, drawn by the template
core (spTemplateCore('pictures', ...) and ('picture', ...), as the Octave
toolkit's spPictures and spDetectionPicture draw them: the same bytes), and
written as 8-bit PNG files (whole or not at all: written under a temporary
name, then renamed)."""

import os
import re
import tempfile

import numpy as np

from . import _templatecore
from ._errors import SharedPursuitError, WriteFailedError
from .images import resize
from .options import value_text
from .templates import check_result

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
        raise WriteFailedError("sharedPursuit:writeFailed", f'cannot write "{path}": {err}') from None
    return path


def _template_sketch(template, bank):
    """The template's sketch in its working window, drawn by the template core."""
    n = int(template["num_elements"])
    elements = np.asarray(template["elements"], float).reshape(-1, np.shape(template["elements"])[-1])[:n]
    return _templatecore.template_core("pictures", "templateSketch", elements,
                                       np.asarray(template["working_size"], float), list(bank["templates"]),
                                       outputs=1)[0]


def detection_picture(grey, template, bank, detections):
    """The image in grey, every detection's box in yellow with its rank and
    score, the template's sketch in red inside it, the best drawn last:
    rows x cols x 3 uint8, round(255 v) of the drawing's values v in [0, 1].
    The sketch is made here at each box size (once per size), the template
    core draws the rest."""
    rows, cols = grey.shape
    detections = np.asarray(detections, float).reshape(-1, 6)
    font, glyph_of = _label_font(1 + (min(rows, cols) >= 600))
    sketch = _template_sketch(template, bank)
    resized = {}
    sketches = []
    for height, width in detections[:, 3:5]:
        if height < 1 or width < 1 or sketch.size == 0:
            sketches.append(None)
            continue
        key = (int(height), int(width))
        if key not in resized:
            resized[key] = np.minimum(1, np.maximum(0, resize(sketch, key)))
        sketches.append(resized[key])
    return _templatecore.template_core("picture", np.asfortranarray(grey, float), detections, sketches, font,
                                       glyph_of, outputs=1)[0]


_FONTS = {}


def _label_font(scale):
    """The template core's label font at the scale, kept once made."""
    if scale not in _FONTS:
        _FONTS[scale] = tuple(_templatecore.template_core("pictures", "font", float(scale), outputs=2))
    return _FONTS[scale]


# ---- the pictures of a learned sketch (spPictures) ----

def pictures(result, out_folder="out"):
    """Write the pictures of a learned sketch into out_folder, as spPictures
    does: commonSketch.png, scaleSketches.png, montageNN.png (per image its
    normalised image, its sketch and its reconstruction, 25 images a page)
    and overlay.png; pages of an earlier run beyond the last are removed.
    Returns the paths written. Anything but a result of
    learn() is refused (sharedPursuit:badResult) before a folder is made;
    a detection's picture is written by detect(..., file=path)."""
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
    # Pages of an earlier result with more images would be mistaken for this one's.
    pages = len(staged) - 3
    for name in os.listdir(out_folder):
        number = re.fullmatch(r"montage(\d+)\.png", name)
        if number and int(number.group(1)) > pages and name == f"montage{int(number.group(1)):02d}.png":
            os.remove(os.path.join(out_folder, name))
    return [path for _, path in staged]


def _draw_pictures(result, out_folder, staged):
    # The template core draws them, in the order of the files: the common
    # sketch, the scale panels, the montage pages, the overlay.
    bank = result["bank"]
    names = result.get("names") or []
    drawing = {"commonSketch": result["common_sketch"], "commonScaleSketches": list(result["common_scale_sketches"]),
               "images": list(result["images"]), "imageSketches": list(result["image_sketches"]),
               "reconstructions": list(result["reconstructions"]),
               "names": [name if isinstance(name, str) else "" for name in names],
               "bank": {key: bank[key] for key in ("numScales", "numSquareFilters", "slot", "isSquare", "halfSizes")}}
    drawn = _templatecore.template_core("pictures", "learned", drawing, outputs=1)[0]
    files = ["commonSketch.png", "scaleSketches.png"] + [f"montage{page:02d}.png" for page in
                                                         range(1, len(drawn) - 2)] + ["overlay.png"]
    for picture, name in zip(drawn, files):
        path = os.path.join(out_folder, name)
        staged.append((_stage_png(picture, path), path))
