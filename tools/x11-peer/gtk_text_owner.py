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

import sys
import time

from gtk_test_app import Gdk, GLib, Gtk, run_until_terminated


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

    GLib.idle_add(copy)
    return run_until_terminated()


if __name__ == "__main__":
    sys.exit(main())
