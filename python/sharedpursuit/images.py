"""Reading images and bringing them to one size, as the Octave toolkit does
(spReadImages, spCommonSize, spResize, spWorkingSize); the resampling is the
compiled engine's, the one the Octave toolkit calls.

Every array here is a NumPy float64 array; rows and columns are the image's
own (no transposes), and formulas follow the Octave code step by step.
"""

import os
import warnings

import numpy as np

from . import _templatecore
from ._errors import SharedPursuitError
from .options import free_memory, memory_check, size_options, sizes, value_text

EXTENSIONS = (".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".gif", ".pgm", ".ppm", ".pbm", ".pnm")


def read_image(path):
    """One image file as imread gives it in Octave: integer pixels of the file's
    depth (uint8, uint16), logical for 1-bit files, colour as rows x cols x 3
    (alpha dropped), palette images through their palette (values in 0 .. 1)."""
    from PIL import Image
    if not os.path.isfile(path):
        raise SharedPursuitError("sharedPursuit:noImages", f'no image file "{path}"')
    try:
        with Image.open(path) as im:
            im.load()
            mode = im.mode
            if mode == "P":
                rgb = np.asarray(im.convert("RGB"), dtype=float) / 255.0
                return rgb
            if mode in ("RGBA", "CMYK", "YCbCr", "RGBX"):
                im = im.convert("RGB")
            elif mode == "LA":
                im = im.getchannel(0)
            elif mode in ("I;16", "I;16B", "I;16L"):
                return np.asarray(im, dtype=np.uint16)
            a = np.asarray(im)
    except SharedPursuitError:
        raise
    except Exception as err:
        raise SharedPursuitError("sharedPursuit:noImages", f'cannot read "{path}" as an image ({err})') from None
    if mode == "I":
        a = a.astype(np.int64)
        a = a.astype(np.uint16) if a.max(initial=0) < 65536 and a.min(initial=0) >= 0 else a.astype(float)
    if mode == "F":
        a = a.astype(float)
    return a


def check_image(img, label, available=None):
    """Refuse an image the toolkit cannot filter, naming it (spCheckImage):
    a non-empty real numeric or bool array of rows x cols or rows x cols x
    channels with finite pixels (sharedPursuit:badImage). One whose grey
    copy in double would not fit in the memory this process can use (a
    broadcast view of a huge shape, say) is refused before it is copied
    (sharedPursuit:notEnoughMemory)."""
    a = img if isinstance(img, np.ndarray) else None
    if a is None:
        try:
            a = np.asarray(img)
        except (ValueError, TypeError):
            a = np.asarray(None)
    if a.size == 0 or a.dtype.kind not in "biufc" or a.ndim < 2:
        raise SharedPursuitError("sharedPursuit:badImage", f"{label} is not a grey or colour image (a non-empty "
                                                           f"numeric array of rows x cols) but {value_text(img)}")
    if a.ndim > 3:
        raise SharedPursuitError("sharedPursuit:badImage",
                                 f"{label} is a {' x '.join(str(n) for n in a.shape)} array: an image is rows x cols "
                                 f"(grey) or rows x cols x 3 (colour); give several images as a list of images or as "
                                 f"a rows x cols x K stack of grey images")
    if a.dtype.kind == "c":
        raise SharedPursuitError("sharedPursuit:badImage",
                                 f"{label} is complex: give its grey levels as real numbers (e.g. abs(img) or img.real)")
    memory_check(16.0 * a.shape[0] * a.shape[1], f"the grey copy of {label} ({a.shape[0]} x {a.shape[1]})",
                 "give a smaller image", available)
    if a.dtype.kind == "f":
        # Along an axis of stride 0 (a broadcast view) every value repeats:
        # one of them is checked, and the count scaled.
        repeats = 1
        distinct = a
        for axis, (n, stride) in enumerate(zip(a.shape, a.strides)):
            if stride == 0 and n > 1:
                distinct = distinct[(slice(None),) * axis + (slice(0, 1),)]
                repeats *= n
        bad = repeats * int(np.count_nonzero(~np.isfinite(distinct)))
        if bad:
            raise SharedPursuitError("sharedPursuit:badImage",
                                     f"{label} has {bad} pixel value{'s' if bad != 1 else ''} that "
                                     f"{'is' if bad == 1 else 'are'} NaN or Inf (of {a.size}): replace them "
                                     f"(e.g. img[~np.isfinite(img)] = 0) or leave the image out")
    return a


def read_images(source):
    """The images of a folder (sorted names with an image extension), a list
    of arrays or a rows x cols x K stack; returns (images, names)."""
    if isinstance(source, (str, os.PathLike)):
        folder = os.fspath(source)
        if not os.path.isdir(folder):
            raise SharedPursuitError("sharedPursuit:noImages", f'no folder "{folder}": give the path of a folder of image files')
        names = sorted(n for n in os.listdir(folder)
                       if os.path.isfile(os.path.join(folder, n)) and os.path.splitext(n)[1].lower() in EXTENSIONS)
        if not names:
            raise SharedPursuitError("sharedPursuit:noImages", f'no image files in folder "{folder}"')
        raw, kept = [], []
        for n in names:
            try:
                a = read_image(os.path.join(folder, n))
            except SharedPursuitError as err:
                warnings.warn(f'skipped "{os.path.join(folder, n)}": {err.reason}')
                continue
            check_image(a, f'file "{os.path.join(folder, n)}"')
            raw.append(a)
            kept.append(n)
        if not raw:
            raise SharedPursuitError("sharedPursuit:noReadableImages", f'none of the image files in "{folder}" could be read')
        return raw, kept
    if isinstance(source, np.ndarray) and source.dtype == object:
        source = list(source.ravel(order="F"))
    available = free_memory()[0]
    if isinstance(source, (list, tuple)):
        if not source:
            raise SharedPursuitError("sharedPursuit:noImages", "no images given: the list is empty")
        raw = []
        for k, a in enumerate(source):
            if not isinstance(a, np.ndarray) and not (isinstance(a, (list, tuple)) and a):
                raise SharedPursuitError("sharedPursuit:noImages",
                                         f"image {k + 1} of the list is not a grey or colour image (a non-empty "
                                         f"numeric array) but {value_text(a)}")
            raw.append(check_image(a, f"image {k + 1} of the list", available))
        return raw, [""] * len(raw)
    if not isinstance(source, np.ndarray):
        raise SharedPursuitError("sharedPursuit:noImages", f"images must be a folder name, a list of images or a "
                                                           f"rows x cols x K array, not {value_text(source)}")
    a = source
    if a.ndim == 2:
        a = a[:, :, None]
    if a.ndim != 3 or a.size == 0:
        raise SharedPursuitError("sharedPursuit:badImage" if a.ndim > 3 else "sharedPursuit:noImages",
                                 f"the images are {value_text(source)}: images must be a folder name, a list of "
                                 f"images or a rows x cols x K array of grey images")
    # The grey copies of every image of the stack, before each is checked
    # (a broadcast view of a huge stack costs nothing until copied).
    if a.shape[2] > 1:
        memory_check(8.0 * a.shape[0] * a.shape[1] * a.shape[2], f"the grey copies of the {a.shape[2]} images of "
                     f"the stack ({a.shape[0]} x {a.shape[1]})", "give fewer or smaller images", available)
    raw = [check_image(a[:, :, k], f"image {k + 1} of the stack", available) for k in range(a.shape[2])]
    return raw, [""] * len(raw)


def to_grey(a):
    """Grey double levels: integers scaled by their class's range, colour as
    0.2989 R + 0.5870 G + 0.1140 B."""
    a = np.asarray(a)
    if np.issubdtype(a.dtype, np.integer):
        a = a.astype(float) / float(np.iinfo(a.dtype).max)
    else:
        a = a.astype(float)
    if a.ndim == 3 and a.shape[2] >= 3:
        return 0.2989 * a[:, :, 0] + 0.5870 * a[:, :, 1] + 0.1140 * a[:, :, 2]
    if a.ndim == 2:
        return a
    return a[:, :, 0]


def resize(img, target):
    """Bilinear resampling of a grey image to target = (rows, cols) at pixel
    centres, smoothed first when shrinking by more than a quarter (spResize,
    by the compiled engine)."""
    img = np.asarray(img, dtype=float)
    target = (int(target[0]), int(target[1]))
    if img.shape == target:
        return img
    return _templatecore.template_core("resize", img, np.array(target, float), outputs=1)[0]


def working_size(input_size, opts):
    """The size small images are scaled up to before filtering (opts['minImageSide'])."""
    w = sizes("working", np.array(input_size[:2], float), float(opts["minImageSide"]))
    return (int(w[0, 0]), int(w[0, 1]))


def fit_to(img, target):
    """Scale to cover target by the smallest factor, then crop about the centre
    (spCommonSize, by the compiled engine)."""
    img = np.asarray(img, dtype=float)
    if img.shape == tuple(target):
        return img
    return _templatecore.template_core("cover", img, np.array(target, float), outputs=1)[0]


def common_size(source, opts, pair_bytes=0.0, check_memory=True, job_bytes=None):
    """Grey double images of one size (spCommonSize): opts['imageSize'], or the
    first image's size shrunk so that its longer side is at most maxImageSide.
    Before anything is resized it checks that the images are large enough
    for the filters and their search (sharedPursuit:imageTooSmall) and that
    the preparation's arrays (with pair_bytes of the bank's pair tables) fit
    in the memory this process can use (sharedPursuit:notEnoughMemory;
    check_memory=False leaves that to the caller). job_bytes, when given, is
    the job's own estimate in place of learning's: job_bytes(K, target,
    working) -> (bytes, what), what naming the job in the message. The size,
    the checks and the notes come from the compiled engine, as Octave's.
    Returns (images, names, notices)."""
    raw, names = read_images(source)
    shapes = np.array([a.shape[:2] for a in raw], dtype=float)
    o = size_options(opts)
    target, working, search_note, resize_note, too_small = sizes("plan", shapes, list(names), o, "python", outputs=5)
    if too_small:
        raise SharedPursuitError("sharedPursuit:imageTooSmall", str(too_small))
    target = (int(target[0, 0]), int(target[0, 1]))
    working = (int(working[0, 0]), int(working[0, 1]))
    notices = [search_note] if search_note else []
    K = len(raw)
    if check_memory and job_bytes is not None:
        need, what = job_bytes(K, target, working)
        memory_check(need, what, "score the images in smaller batches, or use smaller images")
    elif check_memory:
        M = opts["numOrientations"] * opts["numScales"] + opts["numSquareFilters"]
        need = float(sizes("preparation", float(K), np.array(working, float), o, float(pair_bytes)))
        what = f"preparing {K} image{'s' if K != 1 else ''} of {working[0]} x {working[1]} with {M} filters"
        note = memory_check(need, what)
        if note:
            notices.append(note)
    if resize_note:
        notices.append(resize_note)
    if opts.get("verbose"):
        for n in notices:
            print(f"Note: {n}")
    images = [fit_to(to_grey(a), target) for a in raw]
    return images, names, notices


def normalise_stack(stack):
    """Each image of a rows x cols x K stack brought to zero mean and unit
    standard deviation (N - 1; a flat image keeps deviation 1) by the
    compiled engine, as spPrepare brings learning's images (the same bits)."""
    out = _templatecore.template_core("normalise", stack, outputs=1)[0]
    return out[:, :, None] if out.ndim == 2 else out
