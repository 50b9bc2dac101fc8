#!/usr/bin/python3
"""Three photographs of musicians and actors, grey, for face detection.

writeMusicPhotos.py RCC OUTDIR reads explore_world_music.rcc of Debian's
gcompris-qt-data package (usr/share/gcompris-qt/rcc after dpkg -x), takes
italy.webp, mexico.webp and ireland.webp out of that Qt resource file, makes
each grey (0.2989 R + 0.5870 G + 0.1140 B, as tools/writeGroupPhoto.m) at its
own size and writes OUTDIR/<name>.png as 8-bit grey PNG.
bench/data/musicFaces.csv holds their faces' boxes, labelled by hand;
tools/realImages.sh fetches the package and calls this.
"""
import io
import os
import struct
import sys
import zlib

import numpy
from PIL import Image

PHOTOS = ('italy', 'mexico', 'ireland')


def readResources(path):
    """Map of path -> bytes of every file in a Qt binary resource file."""
    b = open(path, 'rb').read()
    if b[:4] != b'qres':
        raise ValueError(f'{path}: not a Qt resource file')
    version, tree, data, names = struct.unpack('>IIII', b[4:20])
    nodeSize = 22 if version >= 2 else 14
    files = {}

    def nameAt(offset):
        n = struct.unpack('>H', b[names + offset:names + offset + 2])[0]
        return b[names + offset + 6:names + offset + 6 + 2 * n].decode('utf-16-be')

    def walk(index, prefix):
        o = tree + index * nodeSize
        nameOffset, flags = struct.unpack('>IH', b[o:o + 6])
        name = nameAt(nameOffset) if index else ''
        if flags & 2:  # folder: its children follow as one run of nodes
            count, first = struct.unpack('>II', b[o + 6:o + 14])
            for child in range(first, first + count):
                walk(child, prefix + name + '/')
            return
        offset = struct.unpack('>I', b[o + 10:o + 14])[0]
        size = struct.unpack('>I', b[data + offset:data + offset + 4])[0]
        raw = b[data + offset + 4:data + offset + 4 + size]
        if flags & 1:  # zlib, after a 4-byte length
            raw = zlib.decompress(raw[4:])
        elif flags & 4:  # zstd: not used for these photographs
            return
        files[prefix + name] = raw

    walk(0, '')
    return files


def writeMusicPhotos(rcc, outDir):
    files = readResources(rcc)
    os.makedirs(outDir, exist_ok=True)
    for name in PHOTOS:
        key = [k for k in files if k.endswith('/music/' + name + '.webp')]
        if len(key) != 1:
            raise ValueError(f'{rcc}: no single {name}.webp')
        rgb = numpy.asarray(Image.open(io.BytesIO(files[key[0]])).convert('RGB'), dtype=float) / 255
        grey = 0.2989 * rgb[:, :, 0] + 0.5870 * rgb[:, :, 1] + 0.1140 * rgb[:, :, 2]
        pixels = numpy.round(255 * numpy.clip(grey, 0, 1)).astype(numpy.uint8)
        Image.fromarray(pixels, 'L').save(os.path.join(outDir, name + '.png'))


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit('usage: writeMusicPhotos.py RCC OUTDIR')
    writeMusicPhotos(sys.argv[1], sys.argv[2])
