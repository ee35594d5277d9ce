// tessaron-x11-drop-target: a GTK 3 window that takes drops, for tests.
//
//   tessaron-x11-drop-target CLASS
//
// Shows a 400 x 300 window of WM_CLASS CLASS at (820, 420) that accepts a
// copy of a URI list or text. Prints "ready" once the window is up; for each drop it
// prints "offered:" with the targets the source offered (comma-separated),
// "target:" with the one it took, then the data: "uri:" and one URI a line
// for a URI list, else "text:" and the text with "\n" written as "\\n".
// Ends on SIGTERM.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string escaped(const char* text) {
  std::string out;
  for (const char* at = text; *at != 0; ++at) {
    if (*at == '\n') out += "\\n";
    else if (*at == '\\') out += "\\\\";
    else out += *at;
  }
  return out;
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                 gpointer) {
  std::string offered;
  for (GList* at = gdk_drag_context_list_targets(context); at != nullptr; at = at->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(at->data));
    if (!offered.empty()) offered += ",";
    offered += name;
    g_free(name);
  }
  say("offered:" + offered);
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  say(std::string("target:") + target);
  const bool uris = std::string(target) == "text/uri-list";
  g_free(target);
  if (uris) {
    gchar** list = gtk_selection_data_get_uris(data);
    for (gchar** uri = list; list != nullptr && *uri != nullptr; ++uri) say(std::string("uri:") + *uri);
    g_strfreev(list);
  } else {
    guchar* text = gtk_selection_data_get_text(data);
    say(std::string("text:") + (text != nullptr ? escaped(reinterpret_cast<const char*>(text)) : ""));
    g_free(text);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
}

gboolean say_ready(gpointer) {
  say("ready");
  return G_SOURCE_REMOVE;
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  // A window manager places a new window where it likes; asked again once
  // the window is up, it moves it.
  gtk_window_move(GTK_WINDOW(window), 820, 420);
  g_timeout_add(300, say_ready, nullptr);
  return FALSE;
}

gboolean on_terminate(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaron-x11-drop-target CLASS\n");
    return 2;
  }
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  g_setenv("GDK_BACKEND", "x11", FALSE);
  gdk_set_program_class(argv[1]);  // the WM_CLASS of its windows
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_window_move(GTK_WINDOW(window), 820, 420);
  // Text first: a URI list is taken only when no text is offered.
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
      {const_cast<gchar*>("UTF8_STRING"), 0, 0},
      {const_cast<gchar*>("text/plain"), 0, 0},
      {const_cast<gchar*>("text/uri-list"), 0, 0},
  };
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_terminate, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
