#!/usr/bin/python3
"""brimlo-cli ftp-config ended by a signal at its password prompt.

The program runs on a pseudo-terminal of its own, as a terminal's foreground
program. Once the prompt waits with echo off and half the password is typed,
the signal comes (SIGINT as a typed Ctrl-C, SIGTERM and SIGHUP sent by
another process). The program must end by that signal, write no settings,
and leave the terminal echoing again.

    password_prompt_signal.py SIGNAL CLI WORK_DIR
"""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

PROMPT = b"FTP password: "


def fail(message):
    print(f"FAIL ({sys.argv[1]}): {message}", file=sys.stderr)
    sys.exit(1)


def read_until(master, wanted, seconds):
    seen = b""
    deadline = time.monotonic() + seconds
    while wanted not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([master], [], [], left)[0]:
            fail(f"no {wanted!r} on the terminal, only {seen!r}")
        seen += os.read(master, 1024)
    return seen


def echoes(terminal):
    return termios.tcgetattr(terminal)[3] & termios.ECHO != 0


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.01)


def main():
    name, cli, work = sys.argv[1:4]
    number = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP}[name]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    settings = os.path.join(work, "settings")
    env = dict(os.environ, BRIMLO_FTP_SETTINGS_DIR=settings)

    master, terminal = os.openpty()
    if not echoes(terminal):
        fail("a new terminal does not echo")

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([cli, "ftp-config", "--server", "127.0.0.1", "--user", "brimlo"],
                             stdin=terminal, stdout=terminal, stderr=terminal, env=env,
                             start_new_session=True, preexec_fn=take_terminal)
    try:
        read_until(master, PROMPT, 10)
        wait_for(lambda: not echoes(terminal), 10, "echo not switched off at the prompt")
        os.write(master, b"half-typ")
        if number == signal.SIGINT:
            os.write(master, termios.tcgetattr(terminal)[6][termios.VINTR])  # Ctrl-C
        else:
            child.send_signal(number)
        try:
            status = child.wait(10)
        except subprocess.TimeoutExpired:
            fail("the program did not end")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    if status != -number:
        fail(f"ended with {status}, not by {name}")
    if not echoes(terminal):
        fail("the terminal no longer echoes")
    if os.path.exists(os.path.join(settings, "ftp-server.conf")):
        fail("settings were written")
    os.close(master)
    os.close(terminal)
    print(f"ok ({name})")


main()
