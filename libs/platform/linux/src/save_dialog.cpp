// GtkFileChooserNative in save mode, shown from the main loop; the answer
// reaches the waiting thread through a promise.

#include "tessaron/platform/x11/save_dialog.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "tessaron/platform/callback.hpp"

namespace tessaron::platform::x11 {

namespace {

using Answer = std::expected<std::optional<std::string>, std::string>;
using Promise = std::shared_ptr<std::promise<Answer>>;

template <class F>
GCallback as_callback(F* function) {
  return reinterpret_cast<GCallback>(function);
}

// Runs on the main loop and takes over the heap-held promise and the dialog. The answer starts as
// an empty optional, which is what the caller gets for any response but accept and for a missing
// file.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Promise> promise(static_cast<Promise*>(data));
  Answer answer = std::optional<std::string>{};
  callback_boundary("The save dialog's answer", [&] {
    if (response != GTK_RESPONSE_ACCEPT) return;
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file == nullptr) return;
    gchar* path = g_file_get_path(file);
    // A file without a local path, such as one on a remote mount, is answered by its URI instead.
    gchar* uri = path == nullptr ? g_file_get_uri(file) : nullptr;
    if (path != nullptr) answer = std::optional<std::string>(path);
    else if (uri != nullptr) answer = std::optional<std::string>(uri);
    g_free(path);
    g_free(uri);
    g_object_unref(file);
  });
  (*promise)->set_value(std::move(answer));
  g_object_unref(dialog);
}

}  // namespace

// Blocks until the user answers or `shut` is called. It must not run on the main loop's thread,
// which has to show the dialog.
Answer SaveDialog::ask(const FileFilter& filter) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  // The filter and the promise are captured by value, because `ask` may return on `shut` before
  // this runs or before the user answers.
  loop_.post([this, promise, filter] {
    auto* parent = static_cast<GtkWindow*>(parent_of_ ? parent_of_() : nullptr);
    // No title, starting folder or suggested name.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileFilter* patterns = gtk_file_filter_new();
    gtk_file_filter_set_name(patterns, filter.name.c_str());
    // The extension png becomes the pattern *.png, so extensions come without a dot.
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(patterns, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), patterns);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The response handler owns the dialog and a hold of the promise.
    g_signal_connect(dialog, "response", as_callback(on_response), new Promise(promise));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  // Wakes every 100 ms to look at `shut_`. A shutdown gives the same empty answer as a cancelled
  // dialog.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (shut_.load(std::memory_order_acquire)) return std::optional<std::string>{};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("The save dialog could not be shown"));
  }
}

void SaveDialog::shut() { shut_.store(true, std::memory_order_release); }

}  // namespace tessaron::platform::x11
