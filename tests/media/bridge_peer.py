#!/usr/bin/env python3
"""Another program's side of the video and Jitter bridges, for the tests: it writes the shared
blocks in /dev/shm with the layouts as documented, independently of the program's own code.

  header NAME [--channels N] [--size-x N] [--size-y N] [--total N] [--header-size N]
              [--magic TEXT] [--block-size N] [--seed N]
      creates the video-bridge block NAME: the 120-byte header and a picture of test bytes
  picture NAME OFFSET COUNT SEED    writes COUNT test bytes at OFFSET of an existing block
  read-header NAME                  prints name, magic, channels, size_x, size_y, total, header
                                    and the block's size
  jitter-control W H [W H ...]      creates the Jitter control segment with bridges of these sizes
  cut NAME SIZE                     cuts the block to SIZE bytes
  remove NAME ...                   removes blocks (missing ones are ignored)

Test bytes: byte i of a picture with seed s is (7 i + s) mod 256.
"""
import argparse
import mmap
import os
import struct
import sys

HEADER = struct.Struct("<32s32s36siiiii")
assert HEADER.size == 120


def block_path(name):
    return "/dev/shm/" + name


def test_bytes(count, seed):
    return bytes((7 * i + seed) & 255 for i in range(count))


def write_block(name, size, offset, data):
    fd = os.open(block_path(name), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        if os.fstat(fd).st_size < size:
            os.ftruncate(fd, size)
        with mmap.mmap(fd, os.fstat(fd).st_size) as view:
            view[offset:offset + len(data)] = data
    finally:
        os.close(fd)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    header = commands.add_parser("header")
    header.add_argument("name")
    header.add_argument("--channels", type=int, default=4)
    header.add_argument("--size-x", type=int, default=8)
    header.add_argument("--size-y", type=int, default=4)
    header.add_argument("--total", type=int)
    header.add_argument("--header-size", type=int, default=120)
    header.add_argument("--magic", default="ThisIsAQELVideoIPC")
    header.add_argument("--block-size", type=int)
    header.add_argument("--seed", type=int, default=0)
    picture = commands.add_parser("picture")
    picture.add_argument("name")
    picture.add_argument("offset", type=int)
    picture.add_argument("count", type=int)
    picture.add_argument("seed", type=int)
    read = commands.add_parser("read-header")
    read.add_argument("name")
    jitter = commands.add_parser("jitter-control")
    jitter.add_argument("sizes", type=int, nargs="*")
    cut = commands.add_parser("cut")
    cut.add_argument("name")
    cut.add_argument("size", type=int)
    remove = commands.add_parser("remove")
    remove.add_argument("names", nargs="*")
    arguments = parser.parse_args()

    if arguments.command == "header":
        picture_bytes = max(0, arguments.size_x * arguments.size_y * arguments.channels)
        total = arguments.total if arguments.total is not None else picture_bytes + 120
        size = arguments.block_size if arguments.block_size is not None else picture_bytes + 120
        fields = HEADER.pack(b"", arguments.name.encode(), arguments.magic.encode(), arguments.channels,
                             arguments.size_x, arguments.size_y, total, arguments.header_size)
        data = fields + test_bytes(max(0, size - 120), arguments.seed)
        write_block(arguments.name, size, 0, data[:size])
    elif arguments.command == "picture":
        write_block(arguments.name, 0, arguments.offset, test_bytes(arguments.count, arguments.seed))
    elif arguments.command == "read-header":
        with open(block_path(arguments.name), "rb") as block:
            data = block.read()
        _, name, magic, channels, size_x, size_y, total, header_size = HEADER.unpack(data[:120])
        print(name.rstrip(b"\0").decode(), magic.rstrip(b"\0").decode(), channels, size_x, size_y, total,
              header_size, len(data))
    elif arguments.command == "jitter-control":
        control = bytearray(4096)
        for index in range(len(arguments.sizes) // 2):
            struct.pack_into("<ii", control, 4 + 268 * index + 260, arguments.sizes[2 * index],
                             arguments.sizes[2 * index + 1])
        write_block("vantorell-jitter-bridge", 4096, 0, bytes(control))
    elif arguments.command == "cut":
        os.truncate(block_path(arguments.name), arguments.size)
    elif arguments.command == "remove":
        for name in arguments.names:
            try:
                os.unlink(block_path(name))
            except FileNotFoundError:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
