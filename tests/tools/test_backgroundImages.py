"""tools/writeBackgroundImages.py on a fake unpacked package tree: the grey
PNGs, their size limit, the list of sources and licences, and the errors."""
import hashlib
import os
import sys

import numpy
import pytest
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', 'tools'))
import writeBackgroundImages as wbi  # noqa: E402

COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2020, Somebody
License: GPL-2+

Files: pictures/wide.jpg
Copyright: 2018, A. Photographer
License: CC0-1.0
"""


@pytest.fixture
def tree(tmp_path):
    """ROOT/fakepkg with a wide colour photograph named in its copyright
    file, a small one under the Files: * paragraph only, and the .deb name
    that carries the version beside ROOT."""
    root = tmp_path / 'packages' / 'root'
    pics = root / 'fakepkg' / 'usr' / 'share' / 'pictures'
    pics.mkdir(parents=True)
    doc = root / 'fakepkg' / 'usr' / 'share' / 'doc' / 'fakepkg'
    doc.mkdir(parents=True)
    (doc / 'copyright').write_text(COPYRIGHT)
    (tmp_path / 'packages' / 'deb').mkdir()
    (tmp_path / 'packages' / 'deb' / 'fakepkg_1.2-3_all.deb').write_bytes(b'')
    wide = numpy.zeros((650, 1300, 3), numpy.uint8)
    wide[..., 0] = 255                      # pure red: grey 0.2989 * 255
    Image.fromarray(wide, 'RGB').save(pics / 'wide.jpg', quality=100)
    small = numpy.full((100, 200, 3), 200, numpy.uint8)
    Image.fromarray(small, 'RGB').save(pics / 'small.png')
    items = [('pkg_wide', 'fakepkg', '/usr/share/pictures/wide.jpg', None, None),
             ('pkg_small', 'fakepkg', '/usr/share/pictures/small.png', None, None),
             ('pkg_given', 'fakepkg', '/usr/share/pictures/small.png', None, 'CC-BY-2.0 (stated)')]
    return root, items


def test_grey_pngs_shrunk_and_listed_in_a_fixed_mixed_order(tree, tmp_path):
    root, items = tree
    out = tmp_path / 'out'
    wbi.main(str(root), str(out), items)
    wide = Image.open(out / 'pkg_wide.png')
    assert wide.mode == 'L' and wide.size == (640, 320)   # longer side brought to LONGEST, aspect kept
    assert abs(int(numpy.median(numpy.asarray(wide))) - round(0.2989 * 255)) <= 2
    small = Image.open(out / 'pkg_small.png')
    assert small.mode == 'L' and small.size == (200, 100)   # never enlarged
    assert int(numpy.asarray(small)[50, 100]) == 200
    lines = (out / 'SOURCES.tsv').read_text().splitlines()
    assert lines[0].split('\t') == ['name', 'package', 'version', 'path', 'copyright', 'licence']
    rows = {r.split('\t')[0]: r.split('\t') for r in lines[1:]}
    assert [r.split('\t')[0] for r in lines[1:]] == sorted(rows, key=lambda n: hashlib.sha256(n.encode()).hexdigest())
    assert rows['pkg_wide'][2:] == ['1.2-3', '/usr/share/pictures/wide.jpg', '2018, A. Photographer', 'CC0-1.0']
    assert rows['pkg_small'][4:] == ['2020, Somebody', 'GPL-2+']        # the Files: * paragraph
    assert rows['pkg_given'][5] == 'CC-BY-2.0 (stated)'


def test_a_missing_photograph_is_named(tree, tmp_path):
    root, items = tree
    items = items + [('pkg_gone', 'fakepkg', '/usr/share/pictures/gone.jpg', None, None)]
    with pytest.raises(SystemExit, match='pkg_gone: /usr/share/pictures/gone.jpg is not in fakepkg'):
        wbi.main(str(root), str(tmp_path / 'out'), items)


def test_the_listed_set_is_large_named_once_and_free_of_people_sources():
    items = wbi.photos()
    names = [i[0] for i in items]
    assert len(items) >= 100 and len(set(names)) == len(names)
    # Excluded on sight: photographs with people, statues' faces, coins, primates.
    for gone in ('monument_mountRushmore', 'monument_statueofLiberty', 'skimage_coins', 'skimage_astronaut',
                 'skimage_camera', 'erase_gorilla', 'erase_macaque'):
        assert gone not in names
