#!/usr/bin/python3
# A GTK 3 application that owns the CLIPBOARD with data of its own, for tests.
#
#   gtk_data_owner.py TARGET FILE [TARGET FILE ...]
#
# Offers each TARGET and answers it with the bytes of its FILE through GTK's
# own selection code, as a file manager does: data larger than the X
# server's request size goes by INCR, one transfer per conversion. A FILE
# given as "-" lists the target but answers it with nothing, as a program
# does for a target it has no data for on this copy (GTK then refuses the
# conversion). Prints "ready" once it owns the clipboard; ends when another
# client takes it or on SIGTERM.
# Needs Debian's python3-gi and gir1.2-gtk-3.0 (run it with /usr/bin/python3).

import sys

from gtk_test_app import Gdk, GLib, Gtk, run_until_terminated


def main() -> int:
    arguments = sys.argv[1:]
    if not arguments or len(arguments) % 2 != 0:
        print("usage: gtk_data_owner.py TARGET FILE [TARGET FILE ...]", file=sys.stderr)
        return 2
    served = {}
    for target, path in zip(arguments[::2], arguments[1::2]):
        if path == "-":
            served[target] = None
        else:
            with open(path, "rb") as data:
                served[target] = data.read()

    window = Gtk.Invisible()
    clipboard = Gdk.SELECTION_CLIPBOARD
    for info, target in enumerate(served):
        Gtk.selection_add_target(window, clipboard, Gdk.Atom.intern(target, False), info)

    def on_get(_widget, selection, _info, _time) -> None:
        target = selection.get_target().name()
        data = served.get(target)
        if data is not None:
            selection.set(selection.get_target(), 8, data)

    def on_clear(*_args) -> bool:
        Gtk.main_quit()
        return False

    window.connect("selection-get", on_get)
    window.connect("selection-clear-event", on_clear)

    def own() -> bool:
        if not Gtk.selection_owner_set(window, clipboard, Gdk.CURRENT_TIME):
            print("not the owner", file=sys.stderr)
            Gtk.main_quit()
        else:
            print("ready", flush=True)
        return GLib.SOURCE_REMOVE

    GLib.idle_add(own)
    return run_until_terminated()


if __name__ == "__main__":
    sys.exit(main())
