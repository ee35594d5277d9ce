// The GTK main loop behind platform::MainLoop: the toolkit's start, jobs
// posted from any thread, the exit with its steps, SIGTERM and SIGINT, the
// restart into the program file, handing a URL to the desktop, and the
// environment the web engine starts from.

#include "gtk_shell_impl.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <glib-unix.h>

#include "tessaron/platform/callback.hpp"

namespace tessaron::shell {

std::expected<void, std::string> init_toolkit(std::string_view application_id, std::string_view product_name) {
  g_set_prgname(std::string(application_id).c_str());
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(fmt::format("cannot open the display {}", display != nullptr ? display : "(DISPLAY is not set)"));
  }
  // After the toolkit's start, which sets the class from the program name.
  gdk_set_program_class(std::string(product_name).c_str());
  return {};
}

GtkMainLoop::GtkMainLoop() : main_thread_(std::this_thread::get_id()) {}
GtkMainLoop::~GtkMainLoop() = default;

bool GtkMainLoop::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void GtkMainLoop::set_handler(platform::RunLoopHandler* handler) { handler_ = handler; }

namespace {
gboolean run_job(gpointer data) {
  platform::callback_boundary("A job of the main loop", [data] { (*static_cast<platform::Job*>(data))(); });
  return G_SOURCE_REMOVE;
}
}  // namespace

void GtkMainLoop::post(platform::Job job) {
  if (is_main_thread()) {
    run_job(&job);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new platform::Job(std::move(job)),
                             [](gpointer data) { delete static_cast<platform::Job*>(data); });
}

void GtkMainLoop::defer(platform::Job job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new platform::Job(std::move(job)),
                             [](gpointer data) { delete static_cast<platform::Job*>(data); });
}

int GtkMainLoop::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  restore_termination_signals();
  return exit_code_.load();
}

void GtkMainLoop::exit_on_termination_signals() {
  for (int number : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    signal_sources_.emplace_back(number, g_unix_signal_add(number, on_termination_signal, this));
  }
}

int GtkMainLoop::on_termination_signal(void* data) {
  auto* loop = static_cast<GtkMainLoop*>(data);
  log()->info("Ending on a termination signal");
  loop->restore_termination_signals();
  loop->request_exit(0);
  return G_SOURCE_REMOVE;
}

void GtkMainLoop::restore_termination_signals() {
  auto sources = std::exchange(signal_sources_, {});
  for (auto [number, source] : sources) {
    // The source that is running is removed by its own answer.
    GSource* found = g_main_context_find_source_by_id(nullptr, source);
    if (found != nullptr && !g_source_is_destroyed(found) && found != g_main_current_source()) g_source_remove(source);
    struct sigaction original {};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    sigaction(number, &original, nullptr);
  }
}

void GtkMainLoop::request_exit(std::optional<int> code) {
  auto decide = [this, code] {
    bool let_through = handler_ == nullptr || handler_->on_exit_requested(code);
    if (!let_through) return;
    if (handler_ != nullptr) handler_->on_exit();
    exit_code_.store(code.value_or(0));
    if (gtk_main_level() > 0) gtk_main_quit();
    else g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  };
  // Always queued, so an exit asked for from inside a handler happens after it.
  defer(std::move(decide));
}

namespace {
// The variables this process set for its own web engine (none the user had
// set): the programs it opens start without them.
std::vector<const char*>& engine_variables() {
  static std::vector<const char*> names;
  return names;
}

void set_for_engine(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  ::setenv(name, value, 1);
  engine_variables().push_back(name);
}
}  // namespace

void ExecRestarter::restart() {
  // Queued behind the reply of the command that asked for it.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_job, new platform::Job([this] {
                    if (auto* handler = loop_.handler()) handler->on_exit();
                    std::vector<char*> argv;
                    for (auto& arg : argv_) argv.push_back(arg.data());
                    argv.push_back(nullptr);
                    // The new start sets them again, as its own and not the user's.
                    for (const char* name : engine_variables()) ::unsetenv(name);
                    execv(program_.empty() ? "/proc/self/exe" : program_.c_str(), argv.data());
                    log()->error("Could not restart the program: {}", std::strerror(errno));
                  }),
                  [](gpointer data) { delete static_cast<platform::Job*>(data); });
}

std::expected<void, std::string> open_uri(const std::string& uri) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const char* name : engine_variables()) g_app_launch_context_unsetenv(context, name);
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error) != FALSE;
  g_object_unref(context);
  if (!launched) {
    std::string text = error != nullptr ? error->message : "no handler";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(fmt::format("Failed to open {}: {}", uri, text));
  }
  return {};
}

void size_web_process_heap() {
  // The memory the engine sizes its heap by: 1 GiB.
  set_for_engine("JSC_forceRAMSize", "1073741824");
}

void paint_without_gpu() {
  set_for_engine("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // The engine's render device named (the null device: nothing is drawn on
  // a GPU), so that it does not open a GL display here to look for one.
  set_for_engine("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  // No GL in the toolkit either: it would load the GL driver to pick the
  // windows' visuals for GL, which no window here draws with.
  set_for_engine("GDK_GL", "disable");
}

}  // namespace tessaron::shell
