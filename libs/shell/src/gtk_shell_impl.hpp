#pragma once

// The shell's toolkit side, shared by its sources alone: the record of each
// window with its web view, the listeners of the page's events, the state of
// the shell (Shell::Impl), and the callbacks one source hands the toolkit
// for another. The main loop is in main_loop.cpp, the windows and web views
// in windows.cpp, downloads in downloads.cpp, the interface and asset
// schemes in interface_scheme.cpp and the command channel with the events in
// channel.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "tessaron/platform/log.hpp"
#include "tessaron/shell/gtk_shell.hpp"

namespace tessaron::shell {

template <class F>
GCallback as_callback(F* function) {
  return reinterpret_cast<GCallback>(function);
}

inline auto log() { return platform::log::logger("tessaron::shell"); }

struct WindowRecord {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  Shell::Impl* impl = nullptr;
  // A loss of the focus that is not told to the page (see hold_blur).
  bool blur_held = false;
  // Whether the X server's last focus event for the window took the focus
  // away for good: not a key grab's, which gives it back when the keys are
  // let go (the global shortcut's, while it is held).
  bool focus_lost_for_good = true;
};

struct Listener {
  std::uint64_t id;
  std::string event;
  std::string window;
  std::int64_t handler;
};

struct Shell::Impl {
  ShellOptions options;
  GtkMainLoop& loop;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<WindowRecord>> windows;
  std::vector<Listener> listeners;
  std::uint64_t next_listener = 1;
  int automation_views = 0;
  bool automation_main_taken = false;
  // The X server's number for XInput 2 events (none: -1).
  int xi_opcode = -1;

  Impl(ShellOptions o, GtkMainLoop& l) : options(std::move(o)), loop(l) {}

  WindowRecord* find(std::string_view label) const {
    for (const auto& record : windows)
      if (record->label == label && record->window != nullptr) return record.get();
    return nullptr;
  }

  WindowRecord* create_window(const config::WindowConfig& config, bool show);
  void serve_interface(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  void on_message(WindowRecord* record, JSCValue* value, WebKitScriptMessageReply* reply);
  // Delivers an event to the listeners of one window only.
  void emit_to_window(std::string_view window, const std::string& name, const nlohmann::ordered_json& payload);
  void drop_listeners(std::string_view window) {
    std::erase_if(listeners, [&](const Listener& l) { return l.window == window; });
  }
};

// Whether a page's address is the embedded interface's, and whether it is
// an object URL the interface's own page made (interface_scheme.cpp).
bool is_interface_uri(std::string_view uri);
bool is_interface_blob_uri(std::string_view uri);

// The "tessaron" and "asset" schemes' requests; data is the Shell::Impl
// (interface_scheme.cpp).
void on_interface_request(WebKitURISchemeRequest* request, gpointer data);
void on_asset_request(WebKitURISchemeRequest* request, gpointer data);

// Each download of the web context gets its place (downloads.cpp).
void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer data);

// A message of the page's bridge; data is its WindowRecord (channel.cpp).
gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data);

}  // namespace tessaron::shell
