#pragma once

// The desktop shell on GTK 3 and WebKitGTK: the main loop, the windows with
// their web views, the interface served from the embedded asset table under
// the secure scheme "tessaron", the asset protocol "asset", the command
// channel between the page and the native side, and events to the page.
// This header includes no toolkit header; the toolkit lives in the sources.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/platform/events.hpp"
#include "tessaron/platform/main_loop.hpp"
#include "tessaron/platform/restart.hpp"
#include "tessaron/shell/assets.hpp"
#include "tessaron/shell/config.hpp"

namespace tessaron::shell {

inline constexpr std::string_view kInterfaceScheme = "tessaron";
inline constexpr std::string_view kInterfaceOrigin = "tessaron://localhost";

// Sent (payload null) to the listeners of a window when it loses the focus.
inline constexpr std::string_view kWindowBlurEvent = "tessaron://blur";
inline constexpr std::string_view kAssetScheme = "asset";

// Opens the display. The program's windows carry the application identifier
// as their WM_CLASS instance (the name of its launcher entry, so the desktop
// associates them with it) and the product name as their class. The error
// says why the display cannot be used.
std::expected<void, std::string> init_toolkit(std::string_view application_id, std::string_view product_name);

// The GTK main loop. Construct it on the thread that will run it.
class GtkMainLoop final : public platform::MainLoop {
 public:
  GtkMainLoop();
  ~GtkMainLoop() override;
  void post(platform::Job job) override;
  // Queues the job for the loop even when called on the main thread.
  void defer(platform::Job job);
  bool is_main_thread() const override;
  void set_handler(platform::RunLoopHandler* handler) override;
  int run() override;
  void request_exit(std::optional<int> code) override;

  // SIGTERM and SIGINT ask for an exit with code 0, so the run-loop
  // handler's exit steps run. A signal that was ignored when the program
  // started stays ignored. From the first of them on, and once the loop has
  // ended, both have their default action again: a second one during the
  // exit ends the process at once.
  void exit_on_termination_signals();

  platform::RunLoopHandler* handler() const { return handler_; }

 private:
  static int on_termination_signal(void* loop);
  void restore_termination_signals();

  std::thread::id main_thread_;
  std::vector<std::pair<int, unsigned>> signal_sources_;  // signal, its source
  platform::RunLoopHandler* handler_ = nullptr;
  std::atomic<int> exit_code_{0};
  bool running_ = false;
};

// Restarts by running the exit clean-up and replacing the process image with
// a fresh start of the program file with the same arguments. The file is
// named as it was when the program started (an update may have put a new
// build there since; /proc/self/exe would still be the old one).
class ExecRestarter final : public platform::Restarter {
 public:
  ExecRestarter(GtkMainLoop& loop, std::filesystem::path program, std::vector<std::string> argv)
      : loop_(loop), program_(std::move(program)), argv_(std::move(argv)) {}
  void restart() override;

 private:
  GtkMainLoop& loop_;
  std::filesystem::path program_;
  std::vector<std::string> argv_;
};

// One call of the page: the command, its arguments, the label of the calling
// window and whether the page is the embedded interface.
struct Call {
  std::string command;
  nlohmann::json args;
  std::string window;
  bool local = false;
};

// What the page's promise settles with: a value, a value already written as
// JSON text with every character outside printable ASCII escaped (`text`),
// bytes, or a rejection.
struct Reply {
  enum class Kind { value, value_text, bytes, rejection };
  Kind kind = Kind::value;
  nlohmann::ordered_json value;
  std::vector<std::uint8_t> bytes;
  std::string text;
};

// Delivers the reply of one call; may be called from any thread, at most once.
using ReplyFn = std::function<void(Reply)>;

// Sizes the script engine's heap of the web process, which starts from this
// process's environment, for one small panel instead of the machine's whole
// memory: otherwise the engine lets tens of megabytes of garbage pile up
// between its collections on a machine with a lot of memory. A value the
// environment already has is kept, and the programs open_uri starts do not
// inherit the one set here. Call first in main, before any thread starts.
void size_web_process_heap();

// Keeps the GPU out of this process: the panel is painted on the processor
// (see the web view's settings), yet the web engine's probes for GPU
// buffers and for its render device, and the toolkit's for GL visuals, each
// load the GL driver here, and with it the compiler of the software
// renderer: about 50 MB resident (the first probe also held the page's load
// up by about 70 ms). The web process still opens its own GL display, which the
// engine cannot start without. A value the environment already has is kept;
// the programs open_uri starts do not inherit the ones set here. Call in
// main before the toolkit starts, before any thread starts.
void paint_without_gpu();

struct ShellOptions {
  const config::AppConfig* config = nullptr;
  const assets::EmbeddedAssets* assets = nullptr;
  // Where the web view keeps its storage (local storage survives restarts).
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // Lets WebKitWebDriver drive the views.
  bool automation = false;
  // Every call of a page; the shell answers the page with what `reply` gets.
  std::function<void(Call, ReplyFn)> on_call;
  // Whether the asset protocol may serve a file, given in its link-free form.
  std::function<bool(const std::filesystem::path&)> asset_allowed;
  // A JSON object handed to every page as window.tessaronTestSettings before
  // its scripts run; empty for none. Only a test build sets it.
  std::string page_test_settings;
};

class Shell final : public platform::EventSink {
 public:
  // Creates the web context and every window of the configuration marked
  // for creation (hidden unless configured visible). Main thread only.
  static std::expected<std::unique_ptr<Shell>, std::string> create(ShellOptions options, GtkMainLoop& loop);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Window operations; main thread only. Errors name the missing window.
  bool has_window(std::string_view label) const;
  std::expected<void, std::string> show_window(std::string_view label);
  std::expected<void, std::string> hide_window(std::string_view label);
  std::expected<void, std::string> set_always_on_top(std::string_view label, bool on_top);
  std::expected<void, std::string> start_dragging(std::string_view label);
  // The toolkit window (a GtkWidget*) of the open window with this label, or
  // nullptr. Main thread only; the desktop backends use it.
  void* native_window(std::string_view label) const;
  // The window is about to leave the screen and come back as the same
  // window (the end of a screenshot): losing the focus on the way is not
  // told to its page, until the window has the focus again. Main thread only.
  void hold_blur(std::string_view label);

  // plugin:event|listen {event, target, handler} answers the listener id;
  // plugin:event|unlisten {event, eventId}. Main thread only.
  std::expected<nlohmann::json, std::string> listen(std::string_view window, const nlohmann::json& args);
  std::expected<nlohmann::json, std::string> unlisten(std::string_view window, const nlohmann::json& args);

  // Delivers an event to every listener of that name in every view. Any
  // thread (posted to the main thread).
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override;

  // Hands `message` to the page callback `callback` (an id of the bridge's
  // transformCallback, such as a command's progress channel) in the view of
  // that window. Any thread (posted to the main thread); a window or
  // callback that is gone drops it.
  void send_to_callback(std::string_view window, std::uint32_t callback, const nlohmann::ordered_json& message);

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Hands a URL to the desktop's default handler for its scheme, started
// without the variables this process set for its own web engine.
std::expected<void, std::string> open_uri(const std::string& uri);

// The page-side bridge injected into every view (src/bridge.js, compiled in).
std::string_view bridge_script();

}  // namespace tessaron::shell
