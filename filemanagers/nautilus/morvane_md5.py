"""Morvane MD5 in GNOME Files (nautilus-python 4): the menu items for the
selection, and an MD5 row in a regular file's Properties, digested in the
background by morvane-md5sum."""

import os
import stat
import sys
from pathlib import Path

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, GLib, GObject, Nautilus  # noqa: E402

# This file lies in PREFIX/share/nautilus-python/extensions.
_SHARED = str(Path(__file__).resolve().parents[2] / "morvane-md5" / "filemanagers")
if _SHARED not in sys.path:
    sys.path.append(_SHARED)
import morvane_md5_actions as actions  # noqa: E402

# Larger files get no row: reading one would keep the disk busy long after a
# glance at its Properties. "MD5 checksum" digests any size, with progress.
PROPERTIES_LIMIT = 1 << 30
ROW = "MD5"


class MorvaneMd5Menu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        return actions.menu_items(Nautilus.MenuItem, files)

    def get_background_items(self, current_folder):
        return []


class MorvaneMd5Properties(GObject.GObject, Nautilus.PropertiesModelProvider):
    def get_models(self, files):
        if len(files) != 1:
            return []
        path = files[0].get_location().get_path()
        try:
            info = os.stat(path) if path is not None else None
        except OSError:
            info = None
        if info is None or not stat.S_ISREG(info.st_mode) or info.st_size > PROPERTIES_LIMIT:
            return []
        return [_digest_model(path)]


def _row(value):
    return Nautilus.PropertiesItem(name=ROW, value=value)


def _digest_model(path):
    """A model that shows "Computing…" until morvane-md5sum has digested
    path. The digest stops when the model is dropped, as the dialog closes."""
    store = Gio.ListStore(item_type=Nautilus.PropertiesItem)
    store.append(_row("Computing…"))
    model = Nautilus.PropertiesModel(title="Checksum", model=store)
    argv = [actions.program_path("morvane-md5sum"), "--upper", "--", path]
    try:
        process = Gio.Subprocess.new(
            argv, Gio.SubprocessFlags.STDOUT_PIPE | Gio.SubprocessFlags.STDERR_PIPE)
    except GLib.Error as error:
        store.splice(0, 1, [_row(f"Not computed ({error.message})")])
        return model
    cancellable = Gio.Cancellable()
    cancellable.connect(process.force_exit)
    # Only the model's end may cancel: the callback holds no reference to it.
    watch = model.weak_ref(cancellable.cancel)
    process.communicate_async(None, cancellable, _show_digest, (store, watch))
    return model


def _show_digest(process, result, data):
    store, _watch = data
    try:
        _, out, err = process.communicate_finish(result)
    except GLib.Error:  # cancelled: nobody looks any more
        return
    # "HEX  NAME", with a backslash before HEX when NAME needed escaping.
    line = out.get_data().split(b"\n", 1)[0].removeprefix(b"\\")
    digest = line[:32].decode("ascii", "replace")
    if process.get_successful() and len(digest) == 32:
        value = digest
    else:
        reason = err.get_data().decode("utf-8", "replace").strip().rpartition(": ")[2]
        value = f"Not computed ({reason or 'morvane-md5sum failed'})"
    store.splice(0, 1, [_row(value)])
