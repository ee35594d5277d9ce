# What the GTK 3 test applications of this folder share: GTK set up for a
# test display (no session bus, accessibility bus or settings daemon), and
# a main loop that runs until SIGTERM. Needs Debian's python3-gi and
# gir1.2-gtk-3.0.

import os
import signal

os.environ.setdefault("NO_AT_BRIDGE", "1")
os.environ.setdefault("GDK_BACKEND", "x11")
os.environ.setdefault("GSETTINGS_BACKEND", "memory")
os.environ.setdefault("DBUS_SESSION_BUS_ADDRESS", "disabled:")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402,F401


def run_until_terminated() -> int:
    """Runs the GTK main loop until SIGTERM."""

    def quit_loop(*_args) -> bool:
        Gtk.main_quit()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, quit_loop)
    Gtk.main()
    return 0
