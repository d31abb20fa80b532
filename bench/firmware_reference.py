#!/usr/bin/python3
"""Times srec_cat and python3-intelhex reading the benchmark's HEX file and
sets them beside Brimlo's rates from the Google Benchmark JSON output.

    firmware_reference.py HEX_FILE BENCHMARK_JSON
"""

import json
import subprocess
import sys
import time

from intelhex import IntelHex

RUNS = 5


def best_seconds(action):
    best = None
    for _ in range(RUNS):
        start = time.perf_counter()
        action()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    hex_file, results_file = sys.argv[1], sys.argv[2]
    with open(hex_file, "rb") as source:
        size = len(source.read())
    with open(results_file) as results:
        benchmarks = json.load(results)["benchmarks"]

    def srec_cat():
        subprocess.run(["srec_cat", hex_file, "-intel", "-o", "/dev/null", "-binary"], check=True)

    def intelhex():
        IntelHex(hex_file)

    references = {
        "srec_cat (read, write binary; whole process)": size / best_seconds(srec_cat) / 1e6,
        "python3-intelhex IntelHex(file)": size / best_seconds(intelhex) / 1e6,
    }

    print("HEX text: %s, %d bytes (best of %d runs for the references)" % (hex_file, size, RUNS))
    print("%-48s %10s %12s %12s" % ("reader", "MB/s", "x srec_cat", "x intelhex"))
    srec_rate = references["srec_cat (read, write binary; whole process)"]
    intelhex_rate = references["python3-intelhex IntelHex(file)"]
    for name, rate in references.items():
        print("%-48s %10.1f" % (name, rate))
    for entry in benchmarks:
        rate = entry["bytes_per_second"] / 1e6
        print("%-48s %10.1f %12.1f %12.1f" % ("Brimlo " + entry["name"], rate, rate / srec_rate, rate / intelhex_rate))


if __name__ == "__main__":
    main()
