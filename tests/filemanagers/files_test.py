"""The file managers' files as each one's own checker reads them: the desktop
files through desktop-file-validate, Nemo's actions through GKeyFile (what
Nemo parses them with) and its rules, the Python files through the compiler;
and the rules every item keeps whatever reads it.

    files_test.py    (SOURCE_DIR: the source tree)
"""

import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from gi.repository import GLib

SOURCE = Path(os.environ["SOURCE_DIR"])
FILES = SOURCE / "filemanagers"
sys.path.insert(0, str(FILES))
import morvane_md5_actions as actions  # noqa: E402

# Dolphin's service menus are desktop files of KDE's type Service, which the
# validator knows but allows these two keys only on applications.
KDE_ONLY = ('but the type is "Service" while this key is only valid for type "Application"',)


def validate(path):
    result = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
    return [line for line in (result.stdout + result.stderr).splitlines()
            if not any(allowed in line for allowed in KDE_ONLY)]


def key_file(path, group):
    keys = GLib.KeyFile()
    keys.load_from_file(str(path), GLib.KeyFileFlags.NONE)
    return {key: keys.get_string(group, key) for key in keys.get_keys(group)[0]}


def groups(path):
    keys = GLib.KeyFile()
    keys.load_from_file(str(path), GLib.KeyFileFlags.NONE)
    return keys.get_groups()[0]


def exec_lines():
    """Every Exec line that starts an item, by the file it is in."""
    for path in sorted(FILES.glob("dolphin/*.desktop")):
        for group in groups(path):
            if group.startswith("Desktop Action "):
                yield path, key_file(path, group)["Exec"]
    for path in sorted(FILES.glob("thunar/*.desktop")):
        yield path, key_file(path, "Desktop Entry")["Exec"]
    for path in sorted(FILES.glob("nemo/*.nemo_action")):
        yield path, key_file(path, "Nemo Action")["Exec"]


class Files(unittest.TestCase):
    def test_desktop_files_validate(self):
        paths = sorted(FILES.glob("*/*.desktop"))
        self.assertTrue(paths)
        for path in paths:
            with self.subTest(path=path.name):
                self.assertEqual(validate(path), [])

    def test_nemo_actions_have_what_nemo_requires(self):
        paths = sorted(FILES.glob("nemo/*.nemo_action"))
        self.assertTrue(paths)
        for path in paths:
            with self.subTest(path=path.name):
                keys = key_file(path, "Nemo Action")
                self.assertLessEqual({"Name", "Exec", "Selection"}, keys.keys())
                self.assertTrue({"Extensions", "Mimetypes"} & keys.keys())
                selection = keys["Selection"].lower()
                self.assertTrue(selection in {"s", "m", "any", "notnone", "none"}
                                or selection.isdigit(), selection)
                # Nemo 5.6 alters a name with a newline in an unquoted %F.
                self.assertIn(keys.get("Quote"), {"single", "double"})

    def test_every_item_passes_the_paths_after_a_double_dash(self):
        lines = list(exec_lines())
        self.assertEqual(len(lines), 12)  # 5 for Dolphin, 5 for Nemo, 2 for Thunar
        for path, line in lines:
            with self.subTest(path=path.name):
                _, argv = GLib.shell_parse_argv(line)
                self.assertEqual(argv[0], "MorvaneMD5Tool")
                self.assertEqual(argv[-2:], ["--", "%F"])

    def test_python_files_compile(self):
        for path in (FILES / "morvane_md5_actions.py", FILES / "nautilus/morvane_md5.py",
                     FILES / "caja/morvane_md5.py"):
            with self.subTest(path=path.name):
                compile(path.read_text(encoding="utf-8"), str(path), "exec")


class SharedModule(unittest.TestCase):
    def test_checksum_lists_are_what_the_mime_type_matches(self):
        # The Python extensions match names; Dolphin, Nemo and Thunar the MIME type.
        ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
        mime = ElementTree.parse(SOURCE / "packaging/example.morvane.MorvaneMD5.mime.xml")
        globs = {g.get("pattern"): g.get("case-sensitive") == "true"
                 for g in mime.getroot().iterfind("m:mime-type/m:glob", ns)}
        self.assertEqual(globs, {"*.md5": False, "*.md5sum": False, "MD5SUMS": True,
                                 "md5sum.txt": True})
        for name, is_list in [("MD5SUMS", True), ("md5sum.txt", True), ("a.iso.md5", True),
                              ("A.ISO.MD5", True), ("x.Md5Sum", True), ("md5sums", False),
                              ("MD5SUM.TXT", False), ("a.md5.txt", False), ("md5", False)]:
            with self.subTest(name=name):
                self.assertEqual(actions.is_checksum_list(f"/d/{name}"), is_list)


if __name__ == "__main__":
    unittest.main(verbosity=2)
