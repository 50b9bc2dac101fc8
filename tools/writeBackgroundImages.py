#!/usr/bin/python3
"""Photographs without people, grey, for fitting templates against background.

writeBackgroundImages.py ROOT OUTDIR reads the photographs listed in PHOTOS
below from Debian packages unpacked with dpkg -x under ROOT/<package>
(tools/backgroundImages.sh fetches and unpacks them), makes each grey
(0.2989 R + 0.5870 G + 0.1140 B, as tools/writeMusicPhotos.py), shrinks it
by area averaging until its longer side is at most LONGEST pixels, and
writes OUTDIR/<name>.png (8-bit grey) and OUTDIR/SOURCES.tsv: one line per
photograph (name, package, version, path in the package, copyright,
licence), in a fixed mixed order (by the SHA-256 of the name) so that the
first N lines of the list take photographs of every source. Every listed
photograph was looked at: none shows a person, a face, a statue's or a
coin's face, or a primate.
"""
import hashlib
import io
import os
import sys

import numpy
from PIL import Image

from writeMusicPhotos import readResources

LONGEST = 640

GCOMPRIS = '/usr/share/gcompris-qt/rcc/'
MONUMENTS = ('bentPyramid redPyramid trierImperialBaths chateaudeChenonceau citedeCarcassonne rocamadour '
             'montStMichel reimsCathedral georgeWashingtonBirthplace rangGhar neuschwansteinCastle charminar '
             'qutubMinar greatWallofChina aulaPalatina fortSumter navajo').split()
WORLD_ANIMALS = ('crocodile giraffe koala bison dragon jaguar hedgehog kangaroo narwhal moose panda chameleon '
                 'polar_bear scarlet_macaw').split()
FARM_ANIMALS = 'dog cow cat chicken horse duck sheep owl pig'.split()
ERASE = ('alpaca bee butterfly calf camels caterpillar chamaeleon cheetah crab dolphin flying_fox giraffe goat '
         'gosling heron horse kingfisher kitten meerkats northern_harrier nubian_ibex penguin pika red_panda '
         'rhinoceros spoonbills squirrel swans toucan').split()
MATE = ('Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings Wood '
        'YellowFlower').split()
LOMIRI16 = ('Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Picture_0B_by_freespace Picture_1A_by_freespace '
            'Wine_by_Jakkub_Mede aitzgorri_by_Aitzol_Berasategi analogpattern_by_Peter_Nerlich '
            'free_by_Peter_Nerlich friends_by_Aitzol_Berasategi greentock_by_Peter_Nerlich '
            'life_by_Aitzol_Berasategi picosdeeuropa_by_Aitzol_Berasategi seeding_by_Clements_Engelhardt '
            'sunset_by_Aitzol_Berasategi').split()
LOMIRI20 = 'Kleiber_by_Lukas_Baubkus Infinite-Sea_by_Aury88'.split()
SKIMAGE = '/usr/lib/python3/dist-packages/skimage/data/'
# File, licence as the docstrings of skimage/data/_fetchers.py state it.
SKIMAGE_PHOTOS = [
    ('brick.png', 'CC0-1.0 (CC0Textures)'), ('grass.png', 'CC0-1.0 (CC0Textures)'),
    ('gravel.png', 'CC0-1.0 (CC0Textures)'), ('coffee.png', 'CC0-1.0 (Rachel Michetti)'),
    ('chelsea.png', 'CC0-1.0 (Stefan van der Walt)'), ('rocket.jpg', 'public domain (SpaceX)'),
    ('moon.png', 'not stated (package: BSD-3-Clause)'), ('hubble_deep_field.jpg', 'public domain (NASA)'),
    ('clock_motion.png', 'public domain (Stefan van der Walt)'),
    ('motorcycle_left.png', 'not stated (Middlebury stereo data; package: BSD-3-Clause)'),
    ('text.png', 'public domain'), ('ihc.png', 'no known copyright restrictions'), ('retina.jpg', 'CC0-1.0'),
    ('cell.png', 'CC0-1.0'),
]
SKLEARN = '/usr/lib/python3/dist-packages/sklearn/datasets/images/'


def photos():
    """(name, package, path in the package, rcc member or None, licence or None)."""
    out = []
    for activity, folder, names, short in (
            ('explore_monuments', None, MONUMENTS, 'monument'),
            ('explore_world_animals', 'animals', WORLD_ANIMALS, 'animal'),
            ('explore_farm_animals', 'animals', FARM_ANIMALS, 'farm'),
            ('erase', None, ERASE, 'erase')):
        for n in names:
            out.append(('%s_%s' % (short, n), 'gcompris-qt-data', GCOMPRIS + activity + '.rcc', n + '.webp', None))
    for n in MATE:
        out.append(('mate_' + n, 'mate-backgrounds', '/usr/share/backgrounds/mate/nature/%s.jpg' % n, None, None))
    for pkg, names in (('lomiri-wallpapers-16.04', LOMIRI16), ('lomiri-wallpapers-20.04', LOMIRI20)):
        for n in names:
            out.append(('lomiri_' + n.split('_by_')[0], pkg, '/usr/share/backgrounds/%s.jpg' % n, None, None))
    for f, lic in SKIMAGE_PHOTOS:
        out.append(('skimage_' + f.rsplit('.', 1)[0], 'python3-skimage', SKIMAGE + f, None, lic))
    for f in ('china.jpg', 'flower.jpg'):
        out.append(('sklearn_' + f[:-4], 'python3-sklearn', SKLEARN + f, None,
                    'CC-BY-2.0 (datasets/images/README.txt)'))
    return out


def stanza(text, filename):
    """Copyright and licence of the paragraph of a copyright text naming filename."""
    for par in text.replace('\r', '').split('\n\n'):
        if filename in par or (filename == '*' and 'Files: *' in par):
            fields = {}
            for line in par.split('\n'):
                if ':' in line and not line.startswith(' '):
                    k, v = line.split(':', 1)
                    fields.setdefault(k.strip().lower(), v.strip())
            if 'license' in fields:
                return fields.get('copyright', ''), fields['license']
    return '', ''


def version(root, pkg):
    # dpkg -x leaves no status; the .deb names beside the tree carry the version.
    for f in os.listdir(os.path.join(root, '..', 'deb')) if os.path.isdir(os.path.join(root, '..', 'deb')) else []:
        if f.startswith(pkg + '_'):
            return f.split('_')[1].replace('%3a', ':')
    return ''


def grey(data):
    img = Image.open(data)
    img = img.convert('RGB')
    scale = max(img.size) / LONGEST
    if scale > 1:
        img = img.resize((max(1, round(img.size[0] / scale)), max(1, round(img.size[1] / scale))), Image.BOX)
    rgb = numpy.asarray(img, dtype=float) / 255
    g = 0.2989 * rgb[:, :, 0] + 0.5870 * rgb[:, :, 1] + 0.1140 * rgb[:, :, 2]
    return Image.fromarray(numpy.round(255 * numpy.clip(g, 0, 1)).astype(numpy.uint8), 'L')


def main(root, outDir, items=None):
    """Writes the photographs of items (default: photos()) and SOURCES.tsv."""
    os.makedirs(outDir, exist_ok=True)
    rccs, rows = {}, []
    for name, pkg, path, member, lic in photos() if items is None else items:
        base = os.path.join(root, pkg)
        copyright_ = ''
        if member is not None:
            if path not in rccs:
                rccs[path] = readResources(base + path)
            files = rccs[path]
            key = [k for k in files if k.endswith('/' + member)]
            if len(key) != 1:
                raise SystemExit('%s: no single %s in %s' % (name, member, path))
            data = io.BytesIO(files[key[0]])
            readme = [k for k in files if k.startswith(key[0].rsplit('/', 1)[0] + '/') and k.endswith('/README')]
            if not readme:   # the monuments keep one README above their country folders
                readme = [k for k in files if k.endswith('/README')]
            copyright_, lic = stanza(files[readme[0]].decode('utf-8', 'replace'), member)
            shown = path + ':' + key[0]
        else:
            data = base + path
            if not os.path.exists(data):
                raise SystemExit('%s: %s is not in %s' % (name, path, pkg))
            if lic is None:
                text = open(os.path.join(base, 'usr/share/doc', pkg, 'copyright'), encoding='utf-8').read()
                copyright_, lic = stanza(text, os.path.basename(path))
                if not lic:
                    copyright_, lic = stanza(text, '*')
            shown = path
        grey(data).save(os.path.join(outDir, name + '.png'))
        rows.append((name, pkg, version(root, pkg), shown, copyright_, lic))
    rows.sort(key=lambda r: hashlib.sha256(r[0].encode()).hexdigest())
    with open(os.path.join(outDir, 'SOURCES.tsv'), 'w', encoding='utf-8') as f:
        f.write('name\tpackage\tversion\tpath\tcopyright\tlicence\n')
        for r in rows:
            f.write('\t'.join(x.replace('\t', ' ') for x in r) + '\n')
    print('wrote %d photographs without people to %s' % (len(rows), outDir))


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit('usage: writeBackgroundImages.py ROOT OUTDIR')
    main(sys.argv[1], sys.argv[2])
