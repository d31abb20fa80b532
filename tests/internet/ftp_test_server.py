#!/usr/bin/env python3
"""Runs a test program against a real FTP server (pyftpdlib) on 127.0.0.1.

The server listens on a free port, serves a fresh folder to one user with a
password, and is stopped when the program ends, whatever its outcome. The
program finds the server through BRIMLO_TEST_FTP_PORT, _USER, _PASSWORD and
_ROOT (the served folder), and gets a scratch folder in BRIMLO_TEST_FTP_WORK.
BRIMLO_TEST_FTP_MUTE_PORT is a port that accepts connections and never says
a word, as a hung server does.

Files that a server may hold but a client must never write where their names
point ("..\\evil.tfw", "C:evil.tfw", a control character) are made here, so a
Windows test program never creates them itself.

Two name prefixes make the server misbehave on purpose when it sends a file,
for the client's failure cases (ftp_client_test.cpp names the same files):
  "cut-"    half of the data, then the data connection breaks with an error;
  "short-"  half of the data, then a clean end as if the file were complete.
Every other file is sent as it is.

usage: ftp_test_server.py --root DIR --work DIR [--windows-paths] -- PROGRAM ARGS...
"""
import argparse
import logging
import os
import shutil
import socket
import subprocess
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# The prefixes of the module's docstring.
CUT_WITH_AN_ERROR = "cut-"
ENDS_EARLY = "short-"

USER = "brimlo"
PASSWORD = "pw with blanks=1"
PROGRAM_TIMEOUT_SECONDS = 240


class HalfFile:
    """A file whose data stops half-way: with an error, or as a clean end."""

    def __init__(self, file, fail):
        self._file = file
        self._fail = fail
        self._left = os.fstat(file.fileno()).st_size // 2
        self.name = file.name
        self.closed = False

    def read(self, size=-1):
        if self._left <= 0:
            if self._fail:
                raise OSError("data connection cut by the test server")
            return b""
        data = self._file.read(min(size if size >= 0 else self._left, self._left))
        self._left -= len(data)
        return data

    def seek(self, *args):
        return self._file.seek(*args)

    def close(self):
        self.closed = True
        self._file.close()


class TestFilesystem(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        base = os.path.basename(filename)
        if base.startswith(CUT_WITH_AN_ERROR):
            return HalfFile(file, fail=True)
        if base.startswith(ENDS_EARLY):
            return HalfFile(file, fail=False)
        return file

    def listdir(self, path):
        names = super().listdir(path)
        # A server that lists names with paths in them.
        if os.path.basename(path.rstrip("/")) == "traversal":
            names += ["../evil.tfw", "sub/evil.tfw"]
        return names


def make_traversal_folder(root):
    folder = os.path.join(root, "traversal")
    os.makedirs(os.path.join(folder, "sub"))
    for name in ["good.tfw", "..\\evil.tfw", "C:evil.tfw", "ctl\x01.tfw", "sub/evil.tfw"]:
        with open(os.path.join(folder, name), "wb") as file:
            file.write(b"evil" if name != "good.tfw" else b"good")
    with open(os.path.join(root, "evil.tfw"), "wb") as file:
        file.write(b"evil")


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def as_program_path(path, windows):
    return "Z:" + path.replace("/", "\\") if windows else path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--windows-paths", action="store_true")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    program = options.program[1:] if options.program[:1] == ["--"] else options.program
    if not program:
        parser.error("no program to run")

    root = os.path.abspath(options.root)
    work = os.path.abspath(options.work)
    fresh_folder(root)
    fresh_folder(work)
    make_traversal_folder(root)

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = TestFilesystem
    handler.use_sendfile = False
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]

    mute = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    mute.bind(("127.0.0.1", 0))
    mute.listen(8)  # the kernel accepts; nobody ever reads or writes

    stop = threading.Event()

    def serve():
        while not stop.is_set():
            server.serve_forever(timeout=0.05, blocking=False, handle_exit=False)
        server.close_all()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    env = dict(os.environ)
    env.update({
        "BRIMLO_TEST_FTP_PORT": str(port),
        "BRIMLO_TEST_FTP_MUTE_PORT": str(mute.getsockname()[1]),
        "BRIMLO_TEST_FTP_USER": USER,
        "BRIMLO_TEST_FTP_PASSWORD": PASSWORD,
        "BRIMLO_TEST_FTP_ROOT": as_program_path(root, options.windows_paths),
        "BRIMLO_TEST_FTP_WORK": as_program_path(work, options.windows_paths),
    })
    try:
        completed = subprocess.run(program, env=env, timeout=PROGRAM_TIMEOUT_SECONDS)
        status = completed.returncode
    except subprocess.TimeoutExpired:
        print("ftp_test_server: the program did not end within %d s" % PROGRAM_TIMEOUT_SECONDS, file=sys.stderr)
        status = 1
    finally:
        stop.set()
        thread.join(10)
        mute.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
