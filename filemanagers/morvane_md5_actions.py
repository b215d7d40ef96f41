"""The Morvane MD5 items a file manager offers for a selection, and what each
one runs. Shared by the GNOME Files and Caja extensions, whose file-info and
menu-item types have the same methods; nothing here is tied to either.

Every item runs an argument list, never a shell line, with "--" before the
paths: a file name may hold spaces, quotes, newlines, a leading dash or bytes
that are not UTF-8 (kept as surrogates, as os.fsdecode keeps them).
"""

import os
import sys
from dataclasses import dataclass
from enum import Enum
from pathlib import Path

from gi.repository import Gio, GLib

PROGRAM = "MorvaneMD5Tool"
ICON = "example.morvane.MorvaneMD5"

# The names the checksum lists' MIME type has (example.morvane.MorvaneMD5.xml):
# the suffixes in any case, the two names exactly.
LIST_NAMES = ("MD5SUMS", "md5sum.txt")
LIST_SUFFIXES = (".md5", ".md5sum")


class Kind(Enum):
    FILE = "file"
    FOLDER = "folder"
    OTHER = "other"  # a FIFO, device or socket, a dangling link, no local path


@dataclass(frozen=True)
class Selected:
    path: str | None  # None for a file with no local path (trash://, sftp://)
    kind: Kind


@dataclass(frozen=True)
class Item:
    name: str
    label: str
    tip: str
    argv: tuple[str, ...]


_KINDS = {Gio.FileType.REGULAR: Kind.FILE, Gio.FileType.DIRECTORY: Kind.FOLDER}


def selected(info) -> Selected:
    """A file manager's file info as a Selected. A link counts as what it
    points to, whatever type the file manager gave it."""
    path = info.get_location().get_path()
    if path is None:
        return Selected(None, Kind.OTHER)
    file_type = info.get_file_type()
    if file_type not in _KINDS:
        file_type = Gio.File.new_for_path(path).query_file_type(
            Gio.FileQueryInfoFlags.NONE, None)
    return Selected(path, _KINDS.get(file_type, Kind.OTHER))


def is_checksum_list(path: str) -> bool:
    name = os.path.basename(path)
    return name in LIST_NAMES or name.lower().endswith(LIST_SUFFIXES)


def items_for(selection: list[Selected], program: str = PROGRAM) -> list[Item]:
    """The items that apply to the whole selection, in menu order. Anything
    but local files and folders gets none: the program would refuse it."""
    if not selection or any(s.kind is Kind.OTHER for s in selection):
        return []
    paths = tuple(s.path for s in selection)
    only_files = all(s.kind is Kind.FILE for s in selection)
    items = []
    if only_files and all(is_checksum_list(p) for p in paths):
        items.append(Item("verify", "Verify checksums",
                          "Check the files the checksum lists name",
                          (program, "--check", "--", *paths)))
    if only_files and len(paths) == 1:
        items.append(Item("checksum", "MD5 checksum",
                          "Show the file's MD5 digest", (program, "--", *paths)))
    else:
        items.append(Item("checksums", "MD5 checksums",
                          "Show the MD5 digests of the files in a list",
                          (program, "--", *paths)))
    if only_files and len(paths) == 2:
        items.append(Item("compare", "Compare (MD5)",
                          "Tell whether the two files are identical",
                          (program, "--", *paths)))
    return items


def program_path(name: str) -> str:
    """The program installed beside these files (PREFIX/bin, as this module
    lies in PREFIX/share/morvane-md5/filemanagers), else its name, for a
    search of PATH: the installed tree works from any prefix."""
    here = Path(__file__).resolve().parent
    beside = here.parent.parent.parent / "bin" / name
    return str(beside) if os.access(beside, os.X_OK) else name


def launch(argv) -> None:
    """Starts argv as a process of its own; Gio reaps it when it ends."""
    try:
        Gio.Subprocess.new(list(argv), Gio.SubprocessFlags.NONE)
    except GLib.Error as error:  # a menu click has nowhere else to report to
        print(f"Morvane MD5: cannot start {argv[0]}: {error.message}", file=sys.stderr)


def menu_items(menu_item_type, infos) -> list:
    """The host's menu items (Nautilus.MenuItem, Caja.MenuItem) for infos."""
    program = program_path(PROGRAM)
    result = []
    for item in items_for([selected(info) for info in infos], program):
        menu_item = menu_item_type(name=f"MorvaneMD5::{item.name}", label=item.label,
                                   tip=item.tip, icon=ICON)
        menu_item.connect("activate", lambda _, argv=item.argv: launch(argv))
        result.append(menu_item)
    return result
