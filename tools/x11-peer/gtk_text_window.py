#!/usr/bin/python3
# A GTK 3 window with one text entry that has the keyboard focus, for the
# paste tests: on X11, or as a Wayland-native window with GDK_BACKEND=wayland.
#
#   gtk_text_window.py FILE
#
# Writes "ready" to FILE once the entry has the focus, and then the entry's
# whole text (replacing the file) each time it changes. Ends on SIGTERM.
# Needs Debian's python3-gi and gir1.2-gtk-3.0 (run it with /usr/bin/python3).

import os
import sys

from gtk_test_app import Gtk, run_until_terminated


def write(path: str, text: str) -> None:
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(partial, path)


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: gtk_text_window.py FILE", file=sys.stderr)
        return 2
    path = sys.argv[1]
    window = Gtk.Window(title="paste target")
    entry = Gtk.Entry()
    window.add(entry)
    window.set_default_size(400, 80)
    entry.connect("changed", lambda e: write(path, "text:" + e.get_text()))
    entry.connect("focus-in-event", lambda *_: write(path, "ready") if not entry.get_text() else None)
    window.connect("destroy", lambda *_: Gtk.main_quit())
    window.show_all()
    entry.grab_focus()
    return run_until_terminated()


if __name__ == "__main__":
    sys.exit(main())
