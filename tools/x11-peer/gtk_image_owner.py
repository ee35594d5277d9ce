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

import signal
import sys

from gtk_test_app import Gdk, GdkPixbuf, GLib, Gtk, run_until_terminated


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

    def first_copy() -> bool:
        copy()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, copy)
    GLib.idle_add(first_copy)
    return run_until_terminated()


if __name__ == "__main__":
    sys.exit(main())
