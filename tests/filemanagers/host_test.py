"""The GNOME Files or Caja extension as its host loads it: installed from the
build into a temporary prefix, imported from its extensions folder through
the host's own typelib, and asked for the items of selections of real files
through objects that implement the host's FileInfo interface. Each item is
activated; the program it starts is a stand-in that records its arguments.
For GNOME Files, the Properties row is digested by the real morvane-md5sum.

    host_test.py nautilus|caja    (BUILD_DIR: the build to install)
"""

import gc
import hashlib
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import gi

HOST = sys.argv.pop(1)
TYPELIB = {"nautilus": ("Nautilus", "4.0"), "caja": ("Caja", "2.0")}[HOST]
gi.require_version(*TYPELIB)
from gi.repository import Gio, GLib, GObject  # noqa: E402

Host = importlib.import_module(f"gi.repository.{TYPELIB[0]}")

RECORDER = """#!/bin/sh
printf '%s\\0' "$0" "$@" >"$0.args.tmp" && mv "$0.args.tmp" "$0.args"
"""


class Info(GObject.GObject, Host.FileInfo):
    """A file as the host describes it. A link keeps its own type, as a
    host may give it."""

    def __init__(self, location: Gio.File):
        super().__init__()
        self.location = location

    def do_get_location(self):
        return self.location

    def do_get_uri(self):
        return self.location.get_uri()

    def do_get_name(self):
        return self.location.get_basename()

    def do_get_file_type(self):
        return self.location.query_file_type(Gio.FileQueryInfoFlags.NOFOLLOW_SYMLINKS, None)

    def do_is_directory(self):
        return self.do_get_file_type() == Gio.FileType.DIRECTORY


def wait_for(condition, seconds=10.0):
    """Runs the main loop, as the host does, until condition() holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        context.iteration(False)
        time.sleep(0.005)
    return True


def setUpModule():
    global stage, prefix, extension, work
    stage = Path(tempfile.mkdtemp())
    subprocess.run(["cmake", "--install", os.environ["BUILD_DIR"], "--prefix", "/usr"],
                   env=os.environ | {"DESTDIR": str(stage)}, check=True,
                   stdout=subprocess.DEVNULL)
    prefix = stage / "usr"
    program = prefix / "bin" / "MorvaneMD5Tool"
    program.write_text(RECORDER)
    program.chmod(0o755)
    # As the host loads an extension: its folder first on the path, then the
    # module by its name.
    sys.path.insert(0, str(prefix / "share" / f"{HOST}-python" / "extensions"))
    extension = importlib.import_module("morvane_md5")
    work = Path(tempfile.mkdtemp())
    make_files(work)


def tearDownModule():
    shutil.rmtree(stage)
    shutil.rmtree(work)


def make_files(root: Path):
    for name in ("a.iso", "b c.iso", "MD5SUMS", "notes.MD5", "new\nline", "-dash",
                 "caf\udce9", "it's \"quoted\""):
        (root / name).write_bytes(name.encode("utf-8", "surrogateescape"))
    (root / "photos").mkdir()
    os.mkfifo(root / "fifo")
    (root / "link").symlink_to("a.iso")
    (root / "dangling").symlink_to("nothing")


def infos(*names):
    return [Info(Gio.File.new_for_uri(n) if "://" in n else Gio.File.new_for_path(str(work / n)))
            for n in names]


def file_items(provider, selection):
    if HOST == "caja":
        return provider.get_file_items(None, selection)
    return provider.get_file_items(selection)


CHECKSUM = "MD5 checksum"
CHECKSUMS = "MD5 checksums"
COMPARE = "Compare (MD5)"
VERIFY = "Verify checksums"


class MenuItems(unittest.TestCase):
    def setUp(self):
        self.provider = extension.MorvaneMd5Menu()
        self.recorded = prefix / "bin" / "MorvaneMD5Tool.args"

    def activate(self, item):
        self.recorded.unlink(missing_ok=True)
        item.activate()
        self.assertTrue(wait_for(self.recorded.exists), f"{item.props.label} started nothing")
        return self.recorded.read_bytes().split(b"\0")[:-1]

    def test_items_and_the_arguments_they_pass(self):
        # selected names | [(label, --check or not)] for all of them
        rows = [
            (["a.iso"], [(CHECKSUM, False)]),
            (["a.iso", "b c.iso"], [(CHECKSUMS, False), (COMPARE, False)]),
            (["a.iso", "b c.iso", "-dash"], [(CHECKSUMS, False)]),
            (["photos"], [(CHECKSUMS, False)]),
            (["a.iso", "photos"], [(CHECKSUMS, False)]),
            (["MD5SUMS"], [(VERIFY, True), (CHECKSUM, False)]),
            (["MD5SUMS", "notes.MD5"], [(VERIFY, True), (CHECKSUMS, False), (COMPARE, False)]),
            (["MD5SUMS", "a.iso"], [(CHECKSUMS, False), (COMPARE, False)]),
            (["new\nline"], [(CHECKSUM, False)]),
            (["-dash", "it's \"quoted\""], [(CHECKSUMS, False), (COMPARE, False)]),
            (["caf\udce9"], [(CHECKSUM, False)]),
            (["link"], [(CHECKSUM, False)]),
            (["fifo"], []),
            (["dangling"], []),
            (["a.iso", "fifo"], []),
            (["sftp://host/a.iso"], []),
        ]
        program = os.fsencode(prefix / "bin" / "MorvaneMD5Tool")
        for names, expected in rows:
            with self.subTest(names=names):
                items = file_items(self.provider, infos(*names))
                self.assertEqual([i.props.label for i in items], [label for label, _ in expected])
                paths = [os.fsencode(work / n) for n in names]
                for item, (_, check) in zip(items, expected):
                    options = [b"--check"] if check else []
                    self.assertEqual(self.activate(item), [program, *options, b"--", *paths])

    def test_no_background_items(self):
        folder = infos("photos")[0]
        if HOST == "caja":
            self.assertEqual(self.provider.get_background_items(None, folder), [])
        else:
            self.assertEqual(self.provider.get_background_items(folder), [])


@unittest.skipUnless(HOST == "nautilus", "only GNOME Files has a Properties model")
class PropertiesRow(unittest.TestCase):
    def setUp(self):
        self.provider = extension.MorvaneMd5Properties()

    def row(self, model):
        item = model.get_model().get_item(0)
        return item.get_name(), item.get_value()

    def test_digest_replaces_computing(self):
        for name in ("a.iso", "new\nline", "caf\udce9"):
            with self.subTest(name=name):
                models = self.provider.get_models(infos(name))
                self.assertEqual(len(models), 1)
                self.assertEqual(self.row(models[0]), ("MD5", "Computing…"))
                digest = hashlib.md5((work / name).read_bytes()).hexdigest().upper()
                self.assertTrue(wait_for(lambda: self.row(models[0])[1] != "Computing…"))
                self.assertEqual(self.row(models[0]), ("MD5", digest))

    def test_no_row(self):
        big = work / "big.img"
        with open(big, "wb") as f:
            f.truncate(extension.PROPERTIES_LIMIT + 1)
        self.addCleanup(big.unlink)
        for names in (["photos"], ["fifo"], ["dangling"], ["big.img"], ["a.iso", "b c.iso"],
                      ["sftp://host/a.iso"]):
            with self.subTest(names=names):
                self.assertEqual(self.provider.get_models(infos(*names)), [])

    def test_closing_the_dialog_stops_the_digest(self):
        tool = prefix / "bin" / "morvane-md5sum"
        saved = tool.read_bytes()
        pid_file = work / "digest.pid"
        tool.write_text(f"#!/bin/sh\necho $$ >'{pid_file}.tmp'\nmv '{pid_file}.tmp' '{pid_file}'\n"
                        "exec sleep 60\n")
        self.addCleanup(tool.write_bytes, saved)
        models = self.provider.get_models(infos("a.iso"))
        self.assertTrue(wait_for(pid_file.exists))
        pid = int(pid_file.read_text())
        pid_file.unlink()
        self.assertTrue(wait_for(lambda: alive(pid)))
        del models  # the dialog closes: the host drops the model
        gc.collect()
        self.assertTrue(wait_for(lambda: not alive(pid)), "the digest ran on")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
