"""Morvane MD5 in Caja (python-caja): the menu items for the selection."""

import sys
from pathlib import Path

import gi

gi.require_version("Caja", "2.0")
from gi.repository import Caja, GObject  # noqa: E402

# This file lies in PREFIX/share/caja-python/extensions.
_SHARED = str(Path(__file__).resolve().parents[2] / "morvane-md5" / "filemanagers")
if _SHARED not in sys.path:
    sys.path.append(_SHARED)
import morvane_md5_actions as actions  # noqa: E402


class MorvaneMd5Menu(GObject.GObject, Caja.MenuProvider):
    def get_file_items(self, window, files):
        return actions.menu_items(Caja.MenuItem, files)

    def get_background_items(self, window, current_folder):
        return []
