// A GTK drag started by hand on a view of the program: its targets, the data
// each answers, its image, and how it ends.

#include "tessaron/platform/x11/drag_source.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "tessaron/platform/callback.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::platform::x11 {

namespace {

template <class F>
GCallback as_callback(F* function) {
  return reinterpret_cast<GCallback>(function);
}

// One target of the drag and the bytes it answers with; text targets are
// answered through the toolkit's text conversion.
struct Offer {
  std::string target;
  std::string bytes;
  bool text = false;
};

// Everything a running drag needs until it ends.
struct Drag {
  GtkWidget* view = nullptr;
  GdkDragContext* context = nullptr;
  std::vector<Offer> offers;
  DragSource::Ended ended;
  std::vector<gulong> handlers;

  void disconnect() {
    for (gulong handler : handlers) g_signal_handler_disconnect(view, handler);
    handlers.clear();
  }
};

std::vector<Offer> offers_of(const DragData& data) {
  std::vector<Offer> offers;
  if (!data.files.empty()) {
    std::string list;
    for (const auto& file : data.files) {
      gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
      if (uri == nullptr) continue;
      list.append(uri).append("\r\n");
      g_free(uri);
    }
    offers.push_back({"text/uri-list", std::move(list), false});
    return offers;
  }
  for (const auto& [type, bytes] : data.typed) {
    if (type == "public.utf8-plain-text") {
      for (const char* target : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"})
        offers.push_back({target, bytes, true});
    } else if (type == "public.html") {
      offers.push_back({"text/html", bytes, false});
    } else if (type == "public.rtf") {
      offers.push_back({"text/rtf", bytes, false});
      offers.push_back({"application/rtf", bytes, false});
    } else if (type == "public.url") {
      offers.push_back({"text/uri-list", bytes, false});
    } else if (type == "public.utf8-tab-separated-values-text") {
      offers.push_back({"text/tab-separated-values", bytes, false});
    }
  }
  return offers;
}

void on_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint info, guint,
                 gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  if (context != drag->context || info >= drag->offers.size()) return;
  callback_boundary("A drag's data", [&] {
    const Offer& offer = drag->offers[info];
    if (offer.text) {
      gtk_selection_data_set_text(selection, offer.bytes.data(), static_cast<gint>(offer.bytes.size()));
      return;
    }
    gtk_selection_data_set(selection, gdk_atom_intern(offer.target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(offer.bytes.data()), static_cast<gint>(offer.bytes.size()));
  });
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  if (context != drag->context) return;
  std::unique_ptr<Drag> done(drag);
  done->disconnect();
  const DragOutcome outcome = gdk_drag_drop_succeeded(context) ? DragOutcome::dropped : DragOutcome::cancelled;
  g_object_unref(done->context);
  callback_boundary("A drag's end", [&] { done->ended(outcome); });
}

GdkPixbuf* pixbuf_of(const std::vector<std::uint8_t>& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) == TRUE &&
      gdk_pixbuf_loader_close(loader, nullptr) == TRUE) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void DragSource::begin(std::string_view window, DragData data, Started started, Ended ended) {
  auto* view = static_cast<GtkWidget*>(view_of_ ? view_of_(window) : nullptr);
  if (view == nullptr || !gtk_widget_get_realized(view)) {
    started(std::unexpected(std::string("the window is not on the screen")));
    return;
  }
  auto drag = std::make_unique<Drag>();
  drag->view = view;
  drag->offers = offers_of(data);
  drag->ended = std::move(ended);
  if (drag->offers.empty()) {
    started(std::unexpected(std::string("there is nothing to offer")));
    return;
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  for (std::size_t i = 0; i < drag->offers.size(); ++i)
    gtk_target_list_add(targets, gdk_atom_intern(drag->offers[i].target.c_str(), FALSE), 0, static_cast<guint>(i));

  drag->handlers.push_back(g_signal_connect(view, "drag-data-get", as_callback(on_data_get), drag.get()));
  drag->handlers.push_back(g_signal_connect(view, "drag-end", as_callback(on_end), drag.get()));
  // No event: the drag takes the pointer as it is now (the button the user
  // holds on the view).
  GdkDragContext* context = gtk_drag_begin_with_coordinates(view, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (context == nullptr) {
    drag->disconnect();
    started(std::unexpected(std::string("the pointer could not be taken for the drag")));
    return;
  }
  drag->context = GDK_DRAG_CONTEXT(g_object_ref(context));
  if (GdkPixbuf* image = pixbuf_of(image_png_)) {
    gtk_drag_set_icon_pixbuf(context, image, gdk_pixbuf_get_width(image) / 2, gdk_pixbuf_get_height(image) / 2);
    g_object_unref(image);
  }
  // Owned by the toolkit's signals from here on; freed when the drag ends.
  drag.release();
  started({});
}

}  // namespace tessaron::platform::x11
