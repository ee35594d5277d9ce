#!/usr/bin/python3
# A GTK 3 application that copies one text and is then busy, for tests.
#
#   gtk_text_owner.py TEXT BUSY_MS
#
# Puts TEXT on the CLIPBOARD with Gtk.Clipboard.set_text, prints "ready",
# then blocks its main loop for BUSY_MS milliseconds (as a program does that
# works on the main thread right after a copy) and prints "idle": requests
# for the clipboard wait until then and are answered in order afterwards.
# SIGTERM ends it.
# Needs Debian's python3-gi and gir1.2-gtk-3.0 (run it with /usr/bin/python3).

import os
import signal
import sys
import time

# A test display has no session bus, accessibility bus or settings daemon.
os.environ.setdefault("NO_AT_BRIDGE", "1")
os.environ.setdefault("GDK_BACKEND", "x11")
os.environ.setdefault("GSETTINGS_BACKEND", "memory")
os.environ.setdefault("DBUS_SESSION_BUS_ADDRESS", "disabled:")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: gtk_text_owner.py TEXT BUSY_MS", file=sys.stderr)
        return 2
    text, busy_ms = sys.argv[1], int(sys.argv[2])
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def copy() -> bool:
        clipboard.set_text(text, -1)
        print("ready", flush=True)
        time.sleep(busy_ms / 1000)
        print("idle", flush=True)
        return GLib.SOURCE_REMOVE

    def quit_loop(*_args) -> bool:
        Gtk.main_quit()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, quit_loop)
    GLib.idle_add(copy)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
