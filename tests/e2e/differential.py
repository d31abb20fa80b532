#!/usr/bin/python3
"""Differential test of brimlo-cli pack and images.

HEX files are made by srec_cat from random binaries (fixed seeds) with gaps,
several extended-address segments, upper, lower and mixed-case digits and LF
line endings. Brimlo packs them and maps them into the images of a region
table; python3-intelhex reads the same HEX files independently, a model of
the placement rules builds the images from that reading, and both must agree
byte for byte. Every data segment lies wholly inside one region or wholly
outside all of them, so a byte-wise reading sees the same regions as the
record-wise parser.

    differential.py WORK_DIR CLI [EMULATOR]
"""

import os
import random
import subprocess
import sys

from intelhex import IntelHex

BOOT_COPY_START = 5120


def region_tables(rng, bpa):
    """Regions as (type, start, length) in device addresses."""
    if bpa == 1:
        return [
            (1, 0x0000, rng.randrange(0x400, 0x1400)),
            (1, BOOT_COPY_START, rng.randrange(0x4000, 0x10000)),
            (1, rng.randrange(0x20000, 0x30000), rng.randrange(0x10000, 0x20000)),
            (3, 0xF80000, 0x18),
        ]
    return [
        (1, 0x0000, rng.randrange(4, 0x200)),
        (1, BOOT_COPY_START, rng.randrange(0x2000, 0x8000)),
        (1, rng.randrange(0x10000, 0x18000), rng.randrange(0x8000, 0x10000)),
        (3, 0xF80000, 0x18),
    ]


def segments_inside(rng, first, end, start_at_first):
    """Up to three gapped segments [a, b) inside byte range [first, end)."""
    segments = []
    cursor = first if start_at_first else first + rng.randrange(0, min(0x200, end - first))
    while cursor < end and len(segments) < 3:
        length = min(rng.randrange(6, 0x3000), end - cursor)
        segments.append((cursor, cursor + length))
        cursor += length + rng.randrange(1, 0x400)
    return segments


def make_case(rng, bpa):
    regions = region_tables(rng, bpa)
    segments = []
    for index, (_, start, length) in enumerate(regions):
        first, end = start * bpa, (start + length) * bpa
        # With two bytes per address the first record must begin at address
        # 0; the region at 5120 sometimes holds the six ignored bytes.
        at_first = (index == 0 and bpa == 2) or (start == BOOT_COPY_START and rng.random() < 0.5)
        segments += segments_inside(rng, first, end, at_first)
    # Data outside every region, which must be dropped: between the second
    # and third region, and behind the last one (past its spare address).
    gap_first = (regions[1][1] + regions[1][2] + 1) * bpa + 0x40
    segments.append((gap_first, gap_first + rng.randrange(16, 0x400)))
    last_end = (regions[3][1] + regions[3][2] + 1) * bpa + 0x10
    segments.append((last_end, last_end + rng.randrange(16, 0x100)))
    data = {}
    for first, end in segments:
        data[first] = bytes(rng.randrange(256) for _ in range(end - first))
    return regions, data


def initial_image(start, length, bpa):
    """Erased bytes, and 0 for each byte the device lacks: with two bytes per
    address the second byte of every odd address, wherever the region starts."""
    image = bytearray(b"\xff" * (length * bpa))
    if bpa == 2:
        for k in range(len(image)):
            if (start * bpa + k) % 4 == 3:
                image[k] = 0
    return image


def expected_images(hex_file, regions, bpa):
    """The placement rules, applied to an independent reading of the file."""
    images = [initial_image(start, length, bpa) for _, start, length in regions]
    reading = IntelHex(hex_file)
    for a in reading.addresses():
        v = reading[a]
        owner = next((i for i, (_, start, length) in enumerate(regions)
                      if start * bpa <= a < (start + length) * bpa), None)
        if owner is None:
            continue
        image = images[owner]
        if bpa == 2 and a <= 5:
            # The record holding these bytes begins at address 0, so a
            # byte's index within its record is its address.
            if a == 0:
                image[0] = 0x00
            elif a <= 2:
                image[a] = 0x04
            else:
                image[a] = 0x00
                image[0] = v
            for k, (_, start, _) in enumerate(regions):
                if start == BOOT_COPY_START and a < len(images[k]):
                    images[k][a] = v
        elif bpa == 2 and BOOT_COPY_START * 2 <= a <= BOOT_COPY_START * 2 + 5:
            pass
        else:
            image[a - regions[owner][1] * bpa] = v
    return images


def letter_case(text, style):
    if style == "upper":
        return text
    if style == "lower":
        return text.lower()
    lines = text.split("\n")
    return "\n".join(line.lower() if i % 2 else line for i, line in enumerate(lines))


def main():
    work, cli = sys.argv[1], sys.argv[2]
    runner = sys.argv[3:] + [cli]
    os.makedirs(work, exist_ok=True)
    os.chdir(work)

    cases = [(1, 1, "upper", 16), (2, 2, "lower", 16), (3, 3, "mixed", 32),
             (4, 2, "mixed", 32), (5, 1, "lower", 16), (6, 2, "upper", 16)]
    failures = 0
    for seed, family, style, block in cases:
        bpa = 2 if family == 2 else 1
        rng = random.Random(seed)
        regions, data = make_case(rng, bpa)
        name = "case%d" % seed
        command = ["srec_cat"]
        for index, (address, payload) in enumerate(sorted(data.items())):
            part = "%s_part%d.bin" % (name, index)
            with open(part, "wb") as out:
                out.write(payload)
            command += [part, "-binary", "-offset", "0x%X" % address]
        command += ["-o", name + ".raw.hex", "-intel", "-output_block_size=%d" % block]
        if seed % 2:
            command.append("-execution-start-address=0x%X" % rng.randrange(0x10000))  # a type 5 record
        subprocess.run(command, check=True)
        with open(name + ".raw.hex", newline="") as raw:
            text = raw.read()
        assert "\r" not in text and text.count("\n:02000004") >= 2, "srec_cat made no LF text with segments"
        with open(name + ".hex", "w", newline="") as out:
            out.write(letter_case(text, style))

        region_arguments = []
        for kind, start, length in regions:
            region_arguments += ["--region", "%d,0x%X,0x%X" % (kind, start, length)]
        for step in (["pack", name + ".hex", name + ".tfw"],
                     ["images", "--family", str(family)] + region_arguments + [name + ".tfw", "-o", name + ".out.hex"]):
            result = subprocess.run(runner + step, capture_output=True, text=True)
            if result.returncode != 0:
                print("%s: brimlo-cli %s failed: %s" % (name, step[0], result.stderr.strip()))
                return 1

        expected = expected_images(name + ".hex", regions, bpa)
        produced = IntelHex(name + ".out.hex")
        for index, (kind, start, length) in enumerate(regions):
            first = start * bpa
            actual = bytes(produced.tobinarray(start=first, size=length * bpa)) if length else b""
            if actual != bytes(expected[index]):
                at = next(k for k in range(len(actual)) if actual[k] != expected[index][k])
                print("%s (family %d): region %d differs at byte %d (HEX address 0x%X): %02X, expected %02X"
                      % (name, family, index, at, first + at, actual[at], expected[index][at]))
                failures += 1
        mapped = sum(len(image) for image in expected)
        print("%s: family %d, %s case, %d regions, %d data bytes in, %d image bytes compared"
              % (name, family, style, len(regions), sum(len(p) for p in data.values()), mapped))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
