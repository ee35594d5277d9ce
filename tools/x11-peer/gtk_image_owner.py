#!/usr/bin/python3
# A GTK 3 application that copies one picture, for tests and benchmarks.
#
#   gtk_image_owner.py IMAGE
#
# Loads IMAGE and puts it on the CLIPBOARD with Gtk.Clipboard.set_image: GTK
# then offers every image target its pixbuf savers know (image/png,
# image/jpeg, image/tiff, the BMP and ICO names, ...) and converts the
# picture when a client asks for one. Prints "ready" each time it has taken
# the clipboard; SIGUSR1 copies the picture again (a new owner change),
# SIGTERM ends it. Needs Debian's python3-gi and gir1.2-gtk-3.0 (run it with
# /usr/bin/python3).

import os
import signal
import sys

# A test display has no session bus, accessibility bus or settings daemon.
os.environ.setdefault("NO_AT_BRIDGE", "1")
os.environ.setdefault("GDK_BACKEND", "x11")
os.environ.setdefault("GSETTINGS_BACKEND", "memory")
os.environ.setdefault("DBUS_SESSION_BUS_ADDRESS", "disabled:")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: gtk_image_owner.py IMAGE", file=sys.stderr)
        return 2
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def copy(*_args) -> bool:
        clipboard.set_image(pixbuf)
        print("ready", flush=True)
        return GLib.SOURCE_CONTINUE

    def quit_loop(*_args) -> bool:
        Gtk.main_quit()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, copy)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, quit_loop)
    def first_copy() -> bool:
        copy()
        return GLib.SOURCE_REMOVE

    GLib.idle_add(first_copy)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
