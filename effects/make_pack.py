"""Zips one effect pack: the shader made of the parts (joined in order) as effects/NAME.qlf, and the
pictures under textures/. The same inputs give the same bytes (fixed times and modes, no other
file attributes), so a pack made again from unchanged sources is the file placed before.

    python3 make_pack.py NAME OUTPUT --parts a.qlf [b.glsl ...] [--textures x.pgm ...]
"""

import argparse
import os
import zipfile

FIXED_TIME = (2000, 1, 1, 0, 0, 0)


def entry(name):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = 0o100644 << 16
    return info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("output")
    parser.add_argument("--parts", nargs="+", required=True)
    parser.add_argument("--textures", nargs="*", default=[])
    args = parser.parse_args()

    shader = b""
    for part in args.parts:
        with open(part, "rb") as f:
            shader += f.read()
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    partial = args.output + ".part"
    with zipfile.ZipFile(partial, "w") as pack:
        pack.writestr(entry("effects/%s.qlf" % args.name), shader)
        for texture in args.textures:
            with open(texture, "rb") as f:
                pack.writestr(entry("textures/" + os.path.basename(texture)), f.read())
    os.replace(partial, args.output)


if __name__ == "__main__":
    main()
