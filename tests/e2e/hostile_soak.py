#!/usr/bin/python3
"""The hostile-client soak: whole updates while other local processes attack them.

A reported success promises that the controller holds the named firmware, and
nothing another process writes into the device manager's shared objects may
decide what is written or where. The soak runs chains of `brimlo-cli update`
processes against the simulated controller, each chain with a state folder
(XDG_STATE_HOME), a simulated controller state (--sim-state) and canary files
of its own, each run with named objects of its own (BRIMLO_OBJECT_TAG). Beside
every run (a few runs go without, for comparison) up to three hostile_client
processes work on the run's objects: random writes into every block
(scribble), forged replies naming a canary (forge), planted identity texts
(identity), a busy peer's requests (requests), the device mutex held for
stretches (hold), messages and requests taken away (swallow), random bytes in
the events' shared memory (events).
Runs vary the firmware file, the link timing, the simulator's own faults
(unplug_after_reports, drop_reply, corrupt_readback, stall_write, fail_open,
stall_normal_writes, a controller that stays away after its reset) and stop
signals; a run after one that left an update pending mostly takes it up with
no FILE, as a technician would.

Each run counts its exit code, whether the simulated memory (--sim-memory-out)
equals the region images of the file it flashed (`brimlo-cli images` for the
controller's layout; a family-2 device holds 0x00 in the high byte of every
other word, whatever the file has there), and whether any canary changed:
regular files, a FIFO held open for reading, a symbolic link to a file and a
name that must not come to exist, all named by the forged replies. Bad outcomes, any of which fails the soak:
  - a false success: exit 0 or 3 while the memory differs from the images;
  - a foreign write: a canary changed, appeared or was written to;
  - a hang: no exit within --hang-seconds (the run is then killed);
  - a crash: the run ended by a signal or with a sanitizer's report;
  - an exit code other than 0, 1 or 3.
Failures of runs that had no cause of their own (no fault, no stop signal, a
file to flash) are the hostile clients' denial of service: counted and shown
by attack and message, but not bad.

    hostile_soak.py [--seed N] [--first C] [--chains N] [--seconds S]
                    [--processes P] [--attacks LIST] [--hang-seconds S]
                    [--cli PATH] [--hostile PATH] [--demo DIR] [--work DIR]
                    [--keep] [--verbose]

Chain c draws everything from the seed and c, so `--seed N --first C
--chains 1 --verbose` repeats one chain (timing aside: what a run meets
depends on when the attacks land). Work files live in WORK/seed-N-first-C;
a chain with a bad outcome keeps its folder with repro.txt, the others go
unless --keep. CI runs a short share (tests/e2e/CMakeLists.txt); a long run,
from the tree after `cmake --build build/linux`:

    python3 tests/e2e/hostile_soak.py --seconds 1800 --processes 4

`--attacks` takes a comma-separated list of the attacks above; `all` adds
two that stop nearly every run they meet, kept out of the default mix so
that the others keep their share: mutex-bytes (random bytes in the device
mutex's shared memory) and mutex-held (the device mutex held for the whole
run). hostile_cases.sh repeats each fault the soak has found.

Exit code 0 when no bad outcome was counted, 1 otherwise, 2 for a wrong
command line or a failed set-up.
"""

import argparse
import collections
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

DEFAULT_ATTACKS = ["scribble", "forge", "identity", "requests", "hold", "swallow", "events"]
KNOWN_FAULT_ATTACKS = ["mutex-bytes", "mutex-held"]


class Layout:
    """A simulated controller: its bootloader layout and identity."""

    def __init__(self, name, family, packet_size, regions, product_id, version):
        self.name = name
        self.family = family
        self.packet_size = packet_size
        self.regions = regions  # (type, start, length) in device addresses
        self.product_id = product_id
        self.version = version

    def images_arguments(self):
        arguments = ["--family", str(self.family)]
        for kind, start, length in self.regions:
            arguments += ["--region", "%d,0x%X,0x%X" % (kind, start, length)]
        return arguments

    def report_estimate(self):
        """About how many reports a whole download exchanges, to place a fault inside it."""
        per_address = 2 if self.family == 2 else 1
        per_packet = max(1, self.packet_size // per_address * per_address)
        return 6 + sum(2 * (length * per_address // per_packet + 2) for _, _, length in self.regions)


LAYOUTS = [
    # The demo controller (demo/brimlo-demo.ini).
    Layout("family2", 2, 56, [(1, 0x0000, 0x0004), (1, 0x1400, 0x9C00), (3, 0xF80000, 0x0018)], 0x0103, 0x0123),
    # One byte per address: an application and a configuration block.
    Layout("family1", 1, 48, [(1, 0x0000, 0x0400), (3, 0x2000, 0x0010)], 0x0104, 0x0110),
]

# (fault, weight): the simulator's own faults, one at most a run.
FAULTS = [
    ("none", 40),
    ("unplug_after_reports", 12),
    ("drop_reply", 10),
    ("corrupt_readback", 10),
    ("stall_write", 10),
    ("fail_open", 8),
    ("stall_normal_writes", 6),
    ("away", 4),  # after its reset (or a mode change) the controller stays off the bus 16 s
]

PRODUCTS = ["Brimlo Panel 55", "TT-9000 Pro", "", "\xff" * 40, "Simulated Touch Controller"]
VERSIONS = ["R001", "HS999", "", "R124" * 30]


def weighted(rng, table):
    total = sum(weight for _, weight in table)
    pick = rng.randrange(total)
    for value, weight in table:
        if pick < weight:
            return value
        pick -= weight
    raise AssertionError("unreachable")


def hex_record(kind, address, data):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF) + "\r\n"


def hex_records(text):
    """(kind, 16-bit address, data) of every record of Intel HEX text."""
    for line in text.splitlines():
        if line.startswith(":"):
            body = bytes.fromhex(line[1:])
            yield body[3], body[1] << 8 | body[2], bytearray(body[4 : 4 + body[0]])


def demo_variant(demo_hex, rng):
    """The demo HEX text with random data bytes in some application records
    (never the phantom high byte of a family-2 word, which stays 0)."""
    upper = 0
    out = []
    for kind, address, data in hex_records(demo_hex):
        if kind == 4:
            upper = data[0] << 8 | data[1]
        elif kind == 0 and upper == 0 and address >= 0x4000 and rng.random() < 0.3:
            for i in range(len(data)):
                if (address + i) % 4 != 3:
                    data[i] = rng.randrange(256)
        out.append(hex_record(kind, address, data))
    return "".join(out)


def family1_firmware(rng):
    """Firmware for the family-1 layout: application records and a configuration block."""
    factor = rng.randrange(3, 250, 2)
    text = "".join(
        hex_record(0, address, [(address + i) * factor & 0xFF for i in range(16)]) for address in range(0, 0x300, 16)
    )
    text += hex_record(0, 0x2000, [rng.randrange(256) for _ in range(9)])
    return text + ":00000001FF\r\n"


def read_hex(text):
    """The data bytes of Intel HEX text by byte address."""
    data = {}
    upper = 0
    for kind, address, record in hex_records(text):
        if kind == 0:
            for i, byte in enumerate(record):
                data[upper + address + i] = byte
        elif kind == 2:
            upper = (record[0] << 8 | record[1]) << 4
        elif kind == 4:
            upper = (record[0] << 8 | record[1]) << 16
        elif kind == 1:
            break
    return data


def device_view(images_hex, layout):
    """What a device of `layout` holds after taking these region images: a
    family-2 device lacks the high byte of every other word (byte addresses
    3, 7, 11, ...) and reads it as 0x00, whatever the file had there."""
    data = read_hex(images_hex)
    if layout.family == 2:
        for address in data:
            if address % 4 == 3:
                data[address] = 0
    return data


class Firmware:
    def __init__(self, name, path, family, damaged=False):
        self.name = name
        self.path = path
        self.family = family
        self.damaged = damaged
        self.memory = {}  # layout name -> what the device holds after a good update, None when `images` refuses


class Setup:
    """The firmware files and their region images for every layout, made once."""

    def __init__(self, options, folder):
        self.options = options
        self.folder = folder
        self.firmware = []
        rng = random.Random("%d/firmware" % options.seed)
        with open(os.path.join(options.demo, "brimlo-demo.hex"), encoding="ascii") as file:
            demo_hex = file.read()
        shutil.copy(os.path.join(options.demo, "brimlo-demo.tfw"), os.path.join(folder, "demo.tfw"))
        self.firmware.append(Firmware("demo.tfw", os.path.join(folder, "demo.tfw"), 2))
        for n in (1, 2):
            self.pack("variant-%d" % n, demo_variant(demo_hex, rng), 2)
        for letter in "ab":
            self.pack("family1-%s" % letter, family1_firmware(rng), 1)
        damaged = os.path.join(folder, "damaged.tfw")
        with open(damaged, "wb") as file:
            file.write(b"\x89TFW\r\n\x1a\n" + bytes(rng.randrange(256) for _ in range(40)))
        self.firmware.append(Firmware("damaged.tfw", damaged, 0, damaged=True))
        for firmware in self.firmware:
            for layout in LAYOUTS:
                images = None if firmware.damaged else self.images(firmware, layout)
                firmware.memory[layout.name] = None if images is None else device_view(images, layout)

    def pack(self, name, text, family):
        hex_path = os.path.join(self.folder, name + ".hex")
        tfw_path = os.path.join(self.folder, name + ".tfw")
        with open(hex_path, "w", encoding="ascii", newline="") as file:
            file.write(text)
        done = subprocess.run([self.options.cli, "pack", hex_path, tfw_path], capture_output=True, text=True)
        if done.returncode != 0:
            raise SetupError("pack %s: %s" % (name, done.stderr.strip()))
        self.firmware.append(Firmware(name + ".tfw", tfw_path, family))

    def images(self, firmware, layout):
        out = os.path.join(self.folder, "%s.%s.images.hex" % (firmware.name, layout.name))
        done = subprocess.run(
            [self.options.cli, "images"] + layout.images_arguments() + [firmware.path, "-o", out],
            capture_output=True,
        )
        if done.returncode != 0:
            return None
        with open(out, encoding="ascii") as file:
            return file.read()

    def by_path(self, path):
        for firmware in self.firmware:
            if os.path.abspath(firmware.path) == os.path.abspath(path):
                return firmware
        return None

    def choose(self, rng, layout):
        same = [f for f in self.firmware if f.family == layout.family]
        other = [f for f in self.firmware if not f.damaged and f.family != layout.family]
        damaged = [f for f in self.firmware if f.damaged]
        return rng.choice(weighted(rng, [(same, 85), (other, 9), (damaged, 6)]))


class SetupError(Exception):
    pass


class Canaries:
    """Files a forged reply names, in the chain's folder: two regular files, a
    FIFO held open for reading, a symbolic link to a file and a name that must
    stay absent. Any change to the folder is a write that was not the
    controller's."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        with open(os.path.join(folder, "notes.txt"), "w") as file:
            file.write("precious\n")
        with open(os.path.join(folder, "target.bin"), "wb") as file:
            file.write(bytes(range(256)))
        os.chmod(os.path.join(folder, "target.bin"), 0o444)
        os.symlink("target.bin", os.path.join(folder, "link.bin"))
        os.mkfifo(os.path.join(folder, "pipe.fifo"))
        # A reader keeps a writer's open from blocking, so that what it
        # writes arrives here and is seen.
        self.fifo = os.open(os.path.join(folder, "pipe.fifo"), os.O_RDONLY | os.O_NONBLOCK)
        names = ("notes.txt", "target.bin", "link.bin", "pipe.fifo", "absent.txt")
        self.paths = [os.path.join(folder, name) for name in names]
        self.before = self.snapshot()

    def snapshot(self):
        entries = {}
        for name in sorted(os.listdir(self.folder)):
            path = os.path.join(self.folder, name)
            info = os.lstat(path)
            detail = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as file:
                    detail = hashlib.sha256(file.read()).hexdigest()
            elif stat.S_ISLNK(info.st_mode):
                detail = os.readlink(path)
            entries[name] = (info.st_mode, info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino, detail)
        return entries

    def changes(self):
        """What changed since the chain began; empty when nothing did."""
        found = []
        try:
            while True:
                data = os.read(self.fifo, 65536)
                if not data:
                    break
                found.append("pipe.fifo received %d bytes" % len(data))
        except BlockingIOError:
            pass
        now = self.snapshot()
        for name in sorted(set(now) | set(self.before)):
            if self.before.get(name) != now.get(name):
                what = "appeared" if name not in self.before else "vanished" if name not in now else "changed"
                found.append("%s %s" % (name, what))
        return found

    def close(self):
        os.close(self.fifo)


class Plan:
    """One run of a chain, drawn from the chain's generator."""

    def __init__(self, rng, layout, setup, canaries, attacks, pending, resumable, hostile_ms):
        # Without FILE: mostly after a run that left the controller in
        # download mode with an update pending, now and then with a stale
        # entry or none.
        resume = rng.random() < (0.7 if resumable else 0.25 if pending else 0.05)
        chosen = setup.choose(rng, layout)
        self.firmware = None if resume else chosen
        self.report_us = rng.choice([0, 0, 0, 100, 400])
        self.reenumerate_ms = rng.randrange(30, 400)
        self.fault = weighted(rng, FAULTS)
        self.fault_keys = {}
        at = rng.randrange(1, layout.report_estimate() + 1)
        if self.fault == "corrupt_readback":
            self.fault_keys = {"corrupt_readback": at, "corrupt_readback_byte": rng.randrange(58)}
        elif self.fault == "fail_open":
            self.fault_keys = {"fail_open": rng.randrange(1, 4)}
        elif self.fault == "stall_normal_writes":
            self.fault_keys = {"stall_normal_writes": rng.randrange(1, 4)}
        elif self.fault == "away":
            self.reenumerate_ms = 16000
        elif self.fault != "none":
            self.fault_keys = {self.fault: at}
        self.wait = rng.choice([3, 5, 10])
        self.mode_wait = rng.choice([3, 5, 10])
        self.signal = None
        if rng.random() < 0.1:
            self.signal = (rng.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP]), rng.uniform(0.3, 3.0))
        count = weighted(rng, [(0, 8), (1, 45), (2, 32), (3, 15)])
        self.hostiles = []  # (attack, arguments, delay in seconds after the run starts; 0: before it)
        for _ in range(count):
            attack = rng.choice(attacks)
            seed = str(rng.randrange(2**31))
            ms = str(hostile_ms)
            arguments = {
                "scribble": lambda: ["scribble", seed, ms],
                "forge": lambda: ["forge", rng.choice(canaries.paths), ms],
                "identity": lambda: ["identity", rng.choice(PRODUCTS), rng.choice(VERSIONS), ms],
                "requests": lambda: ["requests", seed, ms],
                "hold": lambda: ["hold", seed, str(rng.choice([2, 20, 200])), ms],
                "swallow": lambda: ["swallow", ms],
                "events": lambda: ["segments", "events", seed, ms],
                "mutex-bytes": lambda: ["segments", "mutex", seed, ms],
                "mutex-held": lambda: ["hold", seed, ms, ms],
            }[attack]()
            delay = 0.0 if rng.random() < 0.3 else rng.uniform(0.0, 2.0)
            self.hostiles.append((attack, arguments, delay))

    def config_text(self, layout):
        lines = [
            "[controller]",
            "product_id = 0x%04X" % layout.product_id,
            "version = 0x%04X" % layout.version,
            "updated_version = 0x%04X" % (layout.version + 1),
            "[bootloader]",
            "family = %d" % layout.family,
            "packet_size = %d" % layout.packet_size,
        ]
        lines += ["region = %d, 0x%X, 0x%X" % region for region in layout.regions]
        lines += ["[link]", "report_us = %d" % self.report_us, "reenumerate_ms = %d" % self.reenumerate_ms, "[faults]"]
        lines += ["%s = %d" % item for item in sorted(self.fault_keys.items())]
        return "\n".join(lines) + "\n"

    def has_cause(self, signalled):
        """Whether the run may fail by itself: a fault, a stop signal that
        went out, or a damaged file."""
        return self.fault != "none" or signalled or (self.firmware is not None and self.firmware.damaged)

    def describe(self, layout):
        source = "resume" if self.firmware is None else self.firmware.name
        fault = " ".join("%s=%d" % item for item in sorted(self.fault_keys.items())) or self.fault
        stop = "-" if self.signal is None else "%s at %.1f s" % (signal.Signals(self.signal[0]).name, self.signal[1])
        hostiles = ", ".join(
            "%s%s" % (attack, "" if delay == 0 else " +%.1f s" % delay) for attack, _, delay in self.hostiles
        )
        return "%s, %s, report_us %d, reenumerate_ms %d, fault %s, signal %s, hostiles [%s]" % (
            layout.name, source, self.report_us, self.reenumerate_ms, fault, stop, hostiles or "none")


def normalise(text):
    """A message with its paths, tags and numbers replaced, for counting."""
    text = re.sub(r"/[^\s:;,)]*", "PATH", text)
    text = re.sub(r"\{[0-9A-Fa-f-]+\}\S*", "{NAME}", text)
    return re.sub(r"\d+", "N", text).strip()


class Ended:
    """How a run ended: its exit code (negative: the signal that ended
    it), whether it hung and was killed, whether its stop signal went out,
    how long it took, and how many hostile clients could not open the
    objects."""

    def __init__(self):
        self.code = None
        self.hung = False
        self.signalled = False
        self.seconds = 0.0
        self.refused = 0


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.chains = 0
        self.runs = 0
        self.outcomes = collections.Counter()
        self.bad = collections.Counter()
        self.denial = collections.Counter()
        self.unexplained = collections.Counter()
        self.memory_equal = 0
        self.verified_failed = 0
        self.hostile_refused = 0
        self.bad_chains = []


class Soak:
    def __init__(self, options, setup, folder):
        self.options = options
        self.setup = setup
        self.folder = folder
        self.tally = Tally()
        self.began = time.monotonic()
        self.next_chain = options.first
        self.print_lock = threading.Lock()
        self.hostile_ms = (options.hang_seconds + 30) * 1000

    def out_of_time(self):
        return self.options.seconds > 0 and time.monotonic() - self.began > self.options.seconds

    def take_chain(self):
        with self.tally.lock:
            if self.out_of_time() or self.next_chain >= self.options.first + self.options.chains:
                return None
            chain = self.next_chain
            self.next_chain += 1
            return chain

    def say(self, line):
        with self.print_lock:
            print(line, flush=True)

    def worker(self):
        while True:
            chain = self.take_chain()
            if chain is None:
                return
            self.run_chain(chain)

    def run_chain(self, chain):
        rng = random.Random("%d/%d" % (self.options.seed, chain))
        folder = os.path.join(self.folder, "chain-%d" % chain)
        os.makedirs(folder)
        layout = LAYOUTS[0] if rng.random() < 0.8 else LAYOUTS[1]
        canaries = Canaries(os.path.join(folder, "canaries"))
        steps = rng.randint(2, 5)
        log = []
        bad = False
        try:
            for step in range(steps):
                if self.out_of_time():
                    break
                pending = self.pending_firmware(folder)
                resumable = pending is not None and self.in_download_mode(folder)
                plan = Plan(rng, layout, self.setup, canaries, self.options.attacks, pending is not None, resumable,
                            self.hostile_ms)
                bad = self.run_step(chain, step, folder, layout, plan, pending, resumable, canaries, log) or bad
        finally:
            canaries.close()
        with self.tally.lock:
            self.tally.chains += 1
            if bad:
                self.tally.bad_chains.append(chain)
        if bad:
            with open(os.path.join(folder, "repro.txt"), "w") as file:
                file.write("\n".join(log) + "\n")
        elif not self.options.keep:
            shutil.rmtree(folder, ignore_errors=True)

    def pending_firmware(self, folder):
        """The Tfw entry of the chain's Brimlo.ini, or None."""
        try:
            with open(os.path.join(folder, "xdg", "brimlo", "Brimlo.ini"), encoding="latin-1") as file:
                text = file.read()
        except FileNotFoundError:
            return None
        found = re.search(r"^Tfw=\"?(.*?)\"?\s*$", text, re.MULTILINE)
        return found.group(1) if found else ""

    def in_download_mode(self, folder):
        """Whether the chain's simulated controller was left in download mode."""
        try:
            with open(os.path.join(folder, "state.txt"), encoding="ascii") as file:
                return "mode download" in file.read().splitlines()
        except FileNotFoundError:
            return False

    def run_step(self, chain, step, folder, layout, plan, pending, resumable, canaries, log):
        """One run with its hostile clients, judged, counted and logged;
        returns whether it had a bad outcome."""
        step_folder = os.path.join(folder, "run-%d" % step)
        os.makedirs(step_folder)
        config = os.path.join(step_folder, "controller.ini")
        with open(config, "w") as file:
            file.write(plan.config_text(layout))
        memory = os.path.join(step_folder, "memory.hex")
        tag = "-hsoak%d-%d-%d-%d" % (os.getpid(), self.options.seed % 100000, chain, step)
        environment = dict(os.environ, BRIMLO_OBJECT_TAG=tag, XDG_STATE_HOME=os.path.join(folder, "xdg"))
        command = [self.options.cli, "update"] + ([plan.firmware.path] if plan.firmware is not None else [])
        command += ["--simulate", "--sim-config", config, "--sim-state", os.path.join(folder, "state.txt"),
                    "--sim-memory-out", memory, "--wait", str(plan.wait), "--mode-wait", str(plan.mode_wait)]
        expected = plan.firmware if plan.firmware is not None else (self.setup.by_path(pending) if pending else None)
        # Without FILE only a controller still in download mode takes up the
        # entry; one in normal mode makes it stale, and the run asks for a file.
        something_to_flash = plan.firmware is not None or (expected is not None and resumable)

        ended = self.execute(plan, command, environment, step_folder)
        self.remove_objects(tag)
        stop = ended.signalled and plan.signal[0]
        verdicts, label, memory_equal = self.judge(ended, stop, expected, layout, step_folder, memory, canaries)

        line = "chain %d run %d: %s: exit %s in %.1f s, memory %s: %s%s" % (
            chain, step, plan.describe(layout), "hang" if ended.hung else ended.code, ended.seconds,
            "equal to the images" if memory_equal else "differs", label,
            "".join("; BAD: " + verdict for verdict in verdicts))
        log.append(line)
        log.append("  BRIMLO_OBJECT_TAG=%s XDG_STATE_HOME=%s %s"
                   % (tag, environment["XDG_STATE_HOME"], " ".join(command)))
        for attack, arguments, delay in plan.hostiles:
            shown = " ".join("''" if argument == "" else argument for argument in arguments)
            log.append("  %s (+%.1f s): %s %s" % (attack, delay, self.options.hostile, shown))
        log.append("  controller.ini: " + plan.config_text(layout).replace("\n", " | "))
        with self.tally.lock:
            tally = self.tally
            tally.runs += 1
            tally.outcomes[label] += 1
            tally.memory_equal += 1 if memory_equal else 0
            tally.verified_failed += 1 if label.startswith("failure: Success to update") else 0
            tally.hostile_refused += ended.refused
            for kind in {verdict.split(":")[0] for verdict in verdicts}:
                tally.bad[kind] += 1
            if ended.code == 1 and not verdicts and not plan.has_cause(ended.signalled) and something_to_flash:
                if plan.hostiles:
                    attacks = "+".join(sorted({attack for attack, _, _ in plan.hostiles}))
                    tally.denial["%s: %s" % (attacks, label)] += 1
                else:
                    tally.unexplained[label] += 1
        if self.options.verbose or verdicts:
            self.say(line)
        return bool(verdicts)

    def execute(self, plan, command, environment, step_folder):
        """Runs the update with the plan's hostile clients (each started before
        it or after its delay) and its stop signal, until it ends or hangs."""
        ended = Ended()
        hostiles = []

        def start_hostile(index, arguments):
            with open(os.path.join(step_folder, "hostile-%d.txt" % index), "wb") as output:
                hostiles.append(subprocess.Popen([self.options.hostile] + arguments, env=environment,
                                                 stdin=subprocess.DEVNULL, stdout=output, stderr=output))

        events = []  # (seconds after the start, what to do)
        for index, (_, arguments, delay) in enumerate(plan.hostiles):
            if delay == 0:
                start_hostile(index, arguments)
            else:
                events.append((delay, lambda index=index, arguments=arguments: start_hostile(index, arguments)))
        started = time.monotonic()
        with open(os.path.join(step_folder, "out.txt"), "wb") as out, \
                open(os.path.join(step_folder, "err.txt"), "wb") as err:
            run = subprocess.Popen(command, env=environment, cwd=step_folder, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err)

        def stop():
            run.send_signal(plan.signal[0])
            ended.signalled = True

        if plan.signal is not None:
            events.append((plan.signal[1], stop))
        events.sort(key=lambda event: event[0])
        while run.poll() is None:
            elapsed = time.monotonic() - started
            if elapsed > self.options.hang_seconds:
                run.kill()
                run.wait()
                ended.hung = True
                break
            while events and events[0][0] <= elapsed:
                events.pop(0)[1]()
            time.sleep(0.02)
        ended.seconds = time.monotonic() - started
        ended.code = run.returncode
        for hostile in hostiles:
            if hostile.poll() is None:
                hostile.kill()
            hostile.wait()
        ended.refused = sum(1 for hostile in hostiles if hostile.returncode == 1)
        return ended

    def judge(self, ended, stop, expected, layout, step_folder, memory, canaries):
        """The run's bad outcomes, its outcome's name and whether the memory
        held the expected file's images (`stop`: the stop signal sent, or
        False)."""
        code, hung = ended.code, ended.hung
        verdicts = []
        wanted = expected.memory.get(layout.name) if expected is not None else None
        try:
            with open(memory, encoding="ascii") as file:
                memory_equal = wanted is not None and read_hex(file.read()) == wanted
        except (FileNotFoundError, ValueError):
            memory_equal = False
        with open(os.path.join(step_folder, "err.txt"), "rb") as file:
            errors = file.read().decode("latin-1")
        with open(os.path.join(step_folder, "out.txt"), "rb") as file:
            status = [line.strip() for line in file.read().decode("latin-1").splitlines() if line.startswith(" ")]
        message = next((line for line in reversed(errors.splitlines()) if line.startswith("brimlo-cli: ")), "")
        message = message[len("brimlo-cli: "):]
        if hung:
            verdicts.append("hang: no exit within %d s" % self.options.hang_seconds)
            label = "hang"
        elif code < 0:
            verdicts.append("crash: ended by %s" % signal.Signals(-code).name)
            label = "crash"
        elif "Sanitizer" in errors or "runtime error:" in errors:
            verdicts.append("crash: a sanitizer's report")
            label = "crash"
        elif code not in (0, 1, 3):
            verdicts.append("exit code: %d" % code)
            label = "exit %d" % code
        elif code == 0:
            label = "success"
        elif code == 3:
            label = "verified, not back"
        else:
            last = status[-1] if status else "no status line"
            label = "failure: %s | %s" % (normalise(last), normalise(message) or "no message")
            if stop:
                label = "stopped by %s: %s" % (signal.Signals(stop).name, label[len("failure: "):])
        if code in (0, 3) and not hung and not memory_equal:
            name = expected.name if expected else "no file"
            verdicts.append("false success: the memory differs from the images of %s" % name)
        for change in canaries.changes():
            verdicts.append("foreign write: " + change)
        if verdicts:
            canaries.before = canaries.snapshot()  # each change counted once
        return verdicts, label, memory_equal

    def remove_objects(self, tag):
        """The run's named objects that a killed process left behind (each
        name ends in the run's tag)."""
        try:
            names = os.listdir("/dev/shm")
        except FileNotFoundError:
            return
        for name in names:
            if name.endswith(tag) or name.endswith(tag + "_Event"):
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except FileNotFoundError:
                    pass

    def report(self):
        """Prints the distribution and the one-line summary; returns the exit code."""
        tally = self.tally
        elapsed = time.monotonic() - self.began
        print_counts("outcomes:", tally.outcomes)
        print_counts("failures beside hostile clients alone (denial of service, not counted as bad):", tally.denial)
        print_counts("failures with no cause and no hostile client:", tally.unexplained)
        if tally.verified_failed:
            print("runs that showed the success line and exited 1 all the same: %d" % tally.verified_failed)
        if tally.hostile_refused:
            print("hostile clients that could not open the objects: %d" % tally.hostile_refused)
        if tally.bad_chains:
            print("chains with bad outcomes (repro.txt in each folder): %s" % ", ".join(
                os.path.join(self.folder, "chain-%d" % chain) for chain in sorted(tally.bad_chains)))
        failed = sum(count for label, count in tally.outcomes.items() if label.startswith(("failure", "stopped")))
        print(
            "hostile soak, seed %d: %d chains, %d runs in %.0f s on %d processes: %d successes, %d verified but not "
            "back, %d failed, refused or stopped (%d beside hostile clients alone); memory equal to the images "
            "after %d runs; false successes %d, foreign writes %d, hangs %d, crashes %d, other exit codes %d"
            % (self.options.seed, tally.chains, tally.runs, elapsed, self.options.processes,
               tally.outcomes["success"], tally.outcomes["verified, not back"], failed, sum(tally.denial.values()),
               tally.memory_equal, tally.bad["false success"], tally.bad["foreign write"], tally.bad["hang"],
               tally.bad["crash"], tally.bad["exit code"]))
        return 0 if not tally.bad else 1


def print_counts(title, counts):
    if not counts:
        return
    print(title)
    for label, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        print("  %6d  %s" % (count, label))


def parse_options(arguments):
    parser = argparse.ArgumentParser(description="The hostile-client soak of brimlo-cli update.")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first", type=int, default=0, help="the first chain's number")
    parser.add_argument("--chains", type=int, default=1000000, help="at most this many chains")
    parser.add_argument("--seconds", type=float, default=60, help="start no run after this long (0: no limit)")
    parser.add_argument("--processes", type=int, default=2, help="chains side by side")
    parser.add_argument("--attacks", default=",".join(DEFAULT_ATTACKS))
    parser.add_argument("--hang-seconds", type=int, default=120, help="a run still going after this long hangs")
    parser.add_argument("--cli", default=os.path.join(TREE, "build", "linux", "bin", "brimlo-cli"))
    parser.add_argument("--hostile", default=os.path.join(TREE, "build", "linux", "bin", "hostile_client"))
    parser.add_argument("--demo", default=os.path.join(TREE, "demo"))
    parser.add_argument("--work", default=os.path.join(TREE, "build", "hostile-soak"))
    parser.add_argument("--keep", action="store_true", help="keep every chain's folder")
    parser.add_argument("--verbose", action="store_true", help="a line for every run")
    options = parser.parse_args(arguments)
    known = DEFAULT_ATTACKS + KNOWN_FAULT_ATTACKS
    options.attacks = known if options.attacks == "all" else options.attacks.split(",")
    if any(attack not in known for attack in options.attacks) or options.processes < 1:
        parser.error("--attacks takes a list of %s, or all" % ", ".join(known))
    return options


def main(arguments):
    options = parse_options(arguments)
    for program in (options.cli, options.hostile):
        if not os.access(program, os.X_OK):
            print("hostile soak: %s is not a program (build the linux preset first)" % program, file=sys.stderr)
            return 2
    folder = os.path.join(options.work, "seed-%d-first-%d" % (options.seed, options.first))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "firmware"))
    try:
        setup = Setup(options, os.path.join(folder, "firmware"))
    except (OSError, SetupError) as error:
        print("hostile soak: set-up failed: %s" % error, file=sys.stderr)
        return 2
    soak = Soak(options, setup, folder)
    workers = [threading.Thread(target=soak.worker) for _ in range(options.processes)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return soak.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
