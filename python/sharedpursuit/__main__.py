"""python3 -m sharedpursuit demo [IMAGE_FOLDER] [OUT_FOLDER]: what make demo does."""

import sys

from .examples import demo


def main(argv):
    if not argv or argv[0] != "demo" or len(argv) > 3:
        print("usage: python3 -m sharedpursuit demo [IMAGE_FOLDER] [OUT_FOLDER (default out)]", file=sys.stderr)
        return 2
    folder = argv[1] if len(argv) > 1 else None
    out = argv[2] if len(argv) > 2 else "out"
    demo(folder, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
