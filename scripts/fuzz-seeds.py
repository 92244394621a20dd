#!/usr/bin/env python3
"""Writes seed inputs for every harness from a synthetic game folder
(kelvo-mkgame DIR) plus a few small hand-made inputs.

    scripts/fuzz-seeds.py GAME_DIR OUT_DIR

OUT_DIR/<harness>/ gets the seeds; `scripts/fuzz.sh` users then minimise them
into fuzz/corpus/<harness>/ with the harness's -merge=1. Archive members carry
no names, so every member seeds every harness of a single-member format and
the merge keeps those that reach new code."""

import hashlib
import pathlib
import struct
import sys

game = pathlib.Path(sys.argv[1])
out = pathlib.Path(sys.argv[2])


def put(harness, data):
    folder = out / harness
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def members(archive):
    count = struct.unpack_from("<I", archive, 0)[0]
    base = 4 + 12 * count
    for i in range(count):
        _, offset, size = struct.unpack_from("<III", archive, 4 + 12 * i)
        yield archive[base + offset:base + offset + size]


MEMBER_HARNESSES = ["text_table", "window", "translation", "imb", "lad", "font", "palette"]
def small_archive(picked):
    """An archive of a few members, so the stored seed stays small."""
    directory = struct.pack("<I", len(picked))
    data = b""
    for i, member in enumerate(picked):
        directory += struct.pack("<III", i * 7919, len(data), len(member))
        data += member
    return directory + data


for archive_path in sorted((game / "data").glob("*.QBA")):
    archive = archive_path.read_bytes()
    found = list(members(archive))
    put("qba", archive if len(archive) < 65536 else small_archive([m for m in found if len(m) < 4096][:4]))
    for member in found:
        if len(member) > 32768:
            continue  # big pictures reach no code the small ones miss, and slow every run
        for harness in MEMBER_HARNESSES:
            put(harness, member)
        for channels, bits in ((1, 8), (1, 16), (2, 16)):
            put("pcm", bytes([channels, bits]) + member[:4096])

for path in sorted(game.rglob("*")):
    # The large map and save are left out: the corpus stays small.
    if not path.is_file() or path.parent.name == "data" or path.name.startswith("LARGE"):
        continue
    data = path.read_bytes()
    suffix = path.suffix.lower()
    if suffix == ".exe":
        put("exe", data)
    elif suffix == ".png":
        put("png", data)
    elif suffix in (".lng",):
        put("text_table", data)
    elif path.parent.name in ("maps", "games"):
        for harness in ("map", "map_grids", "map_round_trip", "world", "map_patch"):
            put(harness, data)
    else:
        for harness in MEMBER_HARNESSES:
            put(harness, data)

hand_made = {
    "qba": [b"", b"\x00\x00\x00\x00", b"\x01\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00x",
            b"\xff\xff\xff\xff"],
    "pcm": [b"\x01\x08\x80\x7f", b"\x02\x10\x00\x80\xff\x7f", b"\x03\x18abc", b"\x02\x10\x01"],
    "translation": [b'[meta]\nlocale = "xx"\nlanguage = "X"\n[strings]\n1 = "a"\n[app]\n2 = "b"\n',
                    b"[strings]\n4294967296 = \"x\"\n", b"[meta]\nlocale = 5\n"],
    "config": [b'game_dir = "/g"\nui_scale = 150\nlanguage = "de"\n[keys]\nmute = ["ctrl+m", "f9"]\n'
               b"[audio]\nmaster = 80\n[display]\nfullscreen = true\n[gameplay]\npan_speed = 300\n",
               b"ui_scale = -1\n", b"[keys]\nmute = 3\n", b"= \n"],
    "save_meta": [b'version = 9032\nkind = "quick"\nscenario = "S"\ncompany = "C"\nyear = 1850\nmonth = 1\n'
                  b"day = 2\ncash = -5\nsaved_at = 17\n", b"version = -1\n"],
    "cli": [b"--help", b"--game-dir\x00/g\x00--ui-scale\x00150", b"set-path\x00/x", b"--size\x0099999x0",
            b"--click\x001.5,2\x00--zoom\x00nan", b"--screen\x00info\x00--info\x00stock", b"--version",
            b"game.sav\x00--days\x004294967296", b"--edit-at\x003,4\x00--edit-at\x00-1,x\x00--tool\x00rail",
            b"--campaign\x002\x00--sub\x001\x00--item\x007\x00--found\x00Co\x00--save-as\x00a.sav",
            b"--hover\x001,1\x00--drag-from\x002,2\x00--apply\x00--opening\x00--rotation\x003",
            b"--bench\x0010\x00--page\x00p\x00--focus\x000,0\x00--screenshot\x00s.png\x00--language\x00fr",
            b"--\x00--help"],
    "keys": [b"ctrl+m", b"F9", b"ctrl+", b"+", b"numpad enter", b"ctrl+ctrl+a", b"\xc3\xa9", b" space "],
}
hand_made["config_round_trip"] = hand_made["config"]
for harness, inputs in hand_made.items():
    for data in inputs:
        put(harness, data)

pool_ops = [bytes([1, 0, 2]) + bytes([0, 1] * 20 + [1, 3, 2, 3, 0, 9]),
            bytes([0, 5, 0]) + bytes([0, 0, 1, 1, 0, 0, 2, 1, 1, 4]),
            bytes([1, 63, 39]) + bytes(range(60))]
for data in pool_ops:
    put("pool", data)
