// GTK 3 and WebKitGTK 4.1 behind the shell's toolkit-free interface.

#include "tessaron/url/encoding.hpp"
#include "tessaron/shell/gtk_shell.hpp"
#include "tessaron/shell/reply.hpp"
#include "tessaron/shell/icons.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fmt/format.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "tessaron/files/links.hpp"
#include "tessaron/files/names.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/platform/callback.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::shell {

namespace {

using nlohmann::json;

// Builds the program's windows, each a GTK toplevel around one WebKit view, and carries the
// traffic between the pages and the rest of the program. A page posts a JSON text, which becomes a
// call to the command handler, and the answer returns to the page through the main loop. Events go
// the other way, as scripts evaluated in the page. Signal handlers carry a pointer to a heap-held
// window record that outlives its window. GTK objects and the listener list have no lock, so they
// belong to the thread that made the loop object. The toolkit starts first, then Shell::create
// runs.
template <class F>
GCallback as_callback(F* function) {
  // GLib keeps a handler under one untyped signature, so the compiler no longer checks it: the
  // parameter list of the function has to match the signal it is connected to.
  return reinterpret_cast<GCallback>(function);
}

auto log() { return platform::log::logger("tessaron::shell"); }

// The web view answers the page's laid-out height as its natural height. A
// window that cannot be resized takes its natural size when it is first
// shown, and a page laid out in the unmapped window's few pixels of width is
// as tall as the screen: the panel opened at full height. This container asks
// for its child's minimum (the configured size) and nothing more.
struct SizedBin {
  // Has to be the first member: GObject casts a pointer to the instance into a pointer to its
  // parent type.
  GtkBin parent;
};
struct SizedBinClass {
  GtkBinClass parent_class;
};
// Defines sized_bin_get_type and ties in sized_bin_class_init and sized_bin_init by their names,
// so those two cannot be renamed alone.
G_DEFINE_TYPE(SizedBin, sized_bin, GTK_TYPE_BIN)

GtkWidget* visible_child(GtkWidget* widget) {
  // A missing child and a hidden one both come out as null, so the size functions answer 0 and the
  // allocation passes nothing on.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child != nullptr && gtk_widget_get_visible(child) ? child : nullptr;
}

void sized_bin_width(GtkWidget* widget, gint* minimum, gint* natural) {
  gint least = 0, ignored = 0;
  if (GtkWidget* child = visible_child(widget)) gtk_widget_get_preferred_width(child, &least, &ignored);
  *minimum = *natural = least;
}

// Reports the child's minimum as both sizes. With a child whose minimum is 600 and whose natural
// height is 1080, the answer is 600 and 600, so a window that takes its natural size opens at 600.
void sized_bin_height(GtkWidget* widget, gint* minimum, gint* natural) {
  gint least = 0, ignored = 0;
  if (GtkWidget* child = visible_child(widget)) gtk_widget_get_preferred_height(child, &least, &ignored);
  *minimum = *natural = least;
}

// The width on offer is left out on purpose: asking the child for its height at a given width
// would bring the laid-out page's height back in.
void sized_bin_height_for_width(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  sized_bin_height(widget, minimum, natural);
}

void sized_bin_width_for_height(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  sized_bin_width(widget, minimum, natural);
}

// Tells GTK that width and height do not depend on each other, in line with the two functions
// above that ignore the other dimension.
GtkSizeRequestMode sized_bin_request_mode(GtkWidget*) { return GTK_SIZE_REQUEST_CONSTANT_SIZE; }

// The container has no window of its own, so its allocation and its child's are in the same
// coordinates and the rectangle is passed on unchanged.
void sized_bin_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (GtkWidget* child = visible_child(widget)) gtk_widget_size_allocate(child, allocation);
}

// Both the plain and the dependent size requests are replaced, so GTK gets the minimum whichever
// way it measures the container.
void sized_bin_class_init(SizedBinClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_request_mode = sized_bin_request_mode;
  widget->get_preferred_width = sized_bin_width;
  widget->get_preferred_height = sized_bin_height;
  widget->get_preferred_height_for_width = sized_bin_height_for_width;
  widget->get_preferred_width_for_height = sized_bin_width_for_height;
  widget->size_allocate = sized_bin_allocate;
}

void sized_bin_init(SizedBin* self) { gtk_widget_set_has_window(GTK_WIDGET(self), FALSE); }

// Host and raw path of "scheme://host/path?query#fragment".
std::pair<std::string, std::string> split_uri(std::string_view uri) {
  auto start = uri.find("://");
  if (start == std::string_view::npos) return {};
  auto rest = uri.substr(start + 3);
  auto slash = rest.find('/');
  std::string host(rest.substr(0, slash));
  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // Cut before any decoding, so an escaped "%3F" or "%23" in a file name stays part of the path.
  auto end = path.find_first_of("?#");
  if (end != std::string::npos) path.resize(end);
  return {host, path};
}

// The origin has to be the whole text or be followed by a slash. A plain prefix test would also
// accept a longer host name that merely begins with the origin.
bool is_interface_uri(std::string_view uri) {
  std::string origin(kInterfaceOrigin);
  return uri == origin || uri.starts_with(origin + "/");
}

// An object URL the interface's own page made ("blob:" and its origin).
bool is_interface_blob_uri(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) && uri.substr(kBlob.size()).starts_with(std::string(kInterfaceOrigin) + "/");
}

void finish_with(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body moves to the heap because WebKit reads the stream after this function has returned.
  // The bytes object borrows the string's memory without a copy, and its free function deletes the
  // string once the last reference is dropped.
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The response takes ownership of this header list when it is set, which is why it is not
  // released below with the other objects.
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(list, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, list);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response hold their own references by now; these calls give up only the
  // ones made here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Ends the request as a failed load with this message, unlike finish_with, which gives the page a
// response with a status. The error is copied by WebKit and freed here.
void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The program's icon set as the default icon of every window.
void set_default_window_icons() {
  GList* list = nullptr;
  for (const auto& icon : icons::all()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // No loader for this type means that none of the further icons could be read either, so the
    // loop ends with what it has.
    if (loader == nullptr) break;
    if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) == TRUE &&
        gdk_pixbuf_loader_close(loader, nullptr) == TRUE) {
      // The loader owns the image it returns, so the list takes a reference of its own before the
      // loader is released below.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
        list = g_list_append(list, g_object_ref(pixbuf));
    } else {
      // A loader has to be closed before its last reference goes, even after a failed write. The
      // icon is left out and the others still count.
      gdk_pixbuf_loader_close(loader, nullptr);
      log()->warn("The window icon of {} pixels could not be read", icon.size);
    }
    g_object_unref(loader);
  }
  // GTK keeps its own list and references, so this one is freed in full afterwards.
  if (list != nullptr) gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

}  // namespace

// ---------------------------------------------------------------------------
// Toolkit and main loop

std::expected<void, std::string> init_toolkit(std::string_view application_id, std::string_view product_name) {
  // Set before the toolkit starts, since GTK takes the program name over during its
  // initialisation.
  g_set_prgname(std::string(application_id).c_str());
  // The checking form returns FALSE when the display cannot be opened, where gtk_init would end
  // the process, so the caller gets a message that names the display.
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(fmt::format("cannot open the display {}", display != nullptr ? display : "(DISPLAY is not set)"));
  }
  // After the toolkit's start, which sets the class from the program name.
  gdk_set_program_class(std::string(product_name).c_str());
  return {};
}

// The constructing thread becomes the main thread for is_main_thread and post, so the object has
// to be made on the thread that will call run.
GtkMainLoop::GtkMainLoop() : main_thread_(std::this_thread::get_id()) {}
GtkMainLoop::~GtkMainLoop() = default;

bool GtkMainLoop::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// The pointer is borrowed and may be null; request_exit, restart and the close handler each test
// for that.
void GtkMainLoop::set_handler(platform::RunLoopHandler* handler) { handler_ = handler; }

namespace {
// Runs a job once and asks GLib to drop the source. It does not free the job: queued ones are
// deleted by the destroy function given with the source, and post passes the address of a local
// one.
gboolean run_job(gpointer data) {
  platform::callback_boundary("A job of the main loop", [data] { (*static_cast<platform::Job*>(data))(); });
  return G_SOURCE_REMOVE;
}
}  // namespace

// On the main thread the job runs at once, before post returns; from another thread it is queued.
// A caller on the main thread must therefore expect the job's effects, and any lock it holds, to
// meet inside this call. Use defer when the job has to wait for the current handler to end.
void GtkMainLoop::post(platform::Job job) {
  if (is_main_thread()) {
    run_job(&job);
    return;
  }
  // The default priority puts the job level with ordinary events, ahead of the idle work that GTK
  // uses for layout and drawing. The heap copy belongs to the source and is deleted with it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new platform::Job(std::move(job)),
                             [](gpointer data) { delete static_cast<platform::Job*>(data); });
}

void GtkMainLoop::defer(platform::Job job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new platform::Job(std::move(job)),
                             [](gpointer data) { delete static_cast<platform::Job*>(data); });
}

// Blocks until gtk_main_quit is called, normally by request_exit, which stores the exit code
// before it quits. Giving the signals back afterwards lets a signal during the teardown end the
// process in the usual way.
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
    // A signal that was already ignored when the program started stays ignored, as a parent that
    // starts a program in the background expects.
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    // The number is kept beside the source's id because restoring needs both: the id to remove the
    // source and the number to reset the signal's action.
    signal_sources_.emplace_back(number, g_unix_signal_add(number, on_termination_signal, this));
  }
}

int GtkMainLoop::on_termination_signal(void* data) {
  auto* loop = static_cast<GtkMainLoop*>(data);
  log()->info("Ending on a termination signal");
  // Restored before the exit is asked for, so a second signal ends the process directly if the
  // handler refuses the exit or the shutdown hangs.
  loop->restore_termination_signals();
  loop->request_exit(0);
  return G_SOURCE_REMOVE;
}

void GtkMainLoop::restore_termination_signals() {
  // Taking the list out first makes a second call do nothing: run calls this again after a
  // termination signal has already done so.
  auto sources = std::exchange(signal_sources_, {});
  for (auto [number, source] : sources) {
    // The source that is running is removed by its own answer.
    GSource* found = g_main_context_find_source_by_id(nullptr, source);
    // The lookup avoids removing an id that no longer exists, which GLib reports as an error. When
    // SIGTERM arrives, its own source is the running one and is skipped, while the source of
    // SIGINT is removed here.
    if (found != nullptr && !g_source_is_destroyed(found) && found != g_main_current_source()) g_source_remove(source);
    struct sigaction original {};
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    sigaction(number, &original, nullptr);
  }
}

// The handler gets the code as it was given, so it can tell an exit without a code from one with
// 0; the stored code is 0 in both cases. A refusal ends the request, and on_exit runs only once
// the exit is certain.
void GtkMainLoop::request_exit(std::optional<int> code) {
  auto decide = [this, code] {
    bool let_through = handler_ == nullptr || handler_->on_exit_requested(code);
    if (!let_through) return;
    if (handler_ != nullptr) handler_->on_exit();
    exit_code_.store(code.value_or(0));
    // gtk_main_quit needs a running gtk_main. At level 0 the call is queued for a later turn of
    // the main context instead.
    if (gtk_main_level() > 0) gtk_main_quit();
    else g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  };
  // Always queued, so an exit asked for from inside a handler happens after it.
  defer(std::move(decide));
}

// The idle priority is lower than that of post and defer, so replies queued there go out first.
// The job uses this object when it runs, so the object has to stay alive until then.
void ExecRestarter::restart() {
  // Queued behind the reply of the command that asked for it.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_job, new platform::Job([this] {
                    // Told before execv, because a successful execv replaces the process image: no
                    // destructor and no code after it runs.
                    if (auto* handler = loop_.handler()) handler->on_exit();
                    std::vector<char*> argv;
                    // The list borrows the text of argv_, which must not change before execv, and
                    // it ends with the null pointer that execv requires.
                    for (auto& arg : argv_) argv.push_back(arg.data());
                    argv.push_back(nullptr);
                    execv(program_.empty() ? "/proc/self/exe" : program_.c_str(), argv.data());
                    // Reached only when execv has failed, since it does not return on success.
                    log()->error("Could not restart the program: {}", std::strerror(errno));
                  }),
                  [](gpointer data) { delete static_cast<platform::Job*>(data); });
}

// Hands the address to the desktop's default program for it. Success means that the launch was
// accepted, not that the program has opened the address.
std::expected<void, std::string> open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) == FALSE) {
    std::string text = error != nullptr ? error->message : "no handler";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(fmt::format("Failed to open {}: {}", uri, text));
  }
  return {};
}

// ---------------------------------------------------------------------------
// Windows, views and the channel

struct WindowRecord {
  std::string label;
  GtkWidget* window = nullptr;
  // Belongs to the window's widget tree; on_destroy clears it together with the window.
  WebKitWebView* view = nullptr;
  // The reference from its creation is kept here and released in the destructor of Shell.
  WebKitUserContentManager* content = nullptr;
  Shell::Impl* impl = nullptr;
  // A loss of the focus that is not told to the page (see hold_blur).
  bool blur_held = false;
  // Whether the X server's last focus event for the window took the focus
  // away for good: not a key grab's, which gives it back when the keys are
  // let go (the global shortcut's, while it is held).
  bool focus_lost_for_good = true;
};

// One page callback for one event. The id identifies the subscription to unlisten, while the
// handler is the page's own number for the callback, which goes back to the page with each
// delivery.
struct Listener {
  std::uint64_t id;
  std::string event;
  std::string window;
  std::int64_t handler;
};

struct Shell::Impl {
  ShellOptions options;
  // Borrowed: the loop has to outlive the shell, whose replies and events are posted through it.
  GtkMainLoop& loop;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<WindowRecord>> windows;
  std::vector<Listener> listeners;
  // Counts up across all windows and is not reset when listeners are dropped, so an old id does
  // not come to mean a newer listener.
  std::uint64_t next_listener = 1;
  int automation_views = 0;
  // Set once the first automation session has been given the main window; later requests get
  // windows of their own.
  bool automation_main_taken = false;
  // The X server's number for XInput 2 events (none: -1).
  int xi_opcode = -1;

  Impl(ShellOptions o, GtkMainLoop& l) : options(std::move(o)), loop(l) {}

  // Passes over records whose window is destroyed, so a closed window counts as missing and a
  // later one with the same label is still found.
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

namespace {

// Holds a pending page reply; released on the main thread whatever happens.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  GtkMainLoop* loop;
  // Built in on_message on the main thread, where taking the two references is allowed. They keep
  // the reply and its context alive after the signal handler has returned.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, GtkMainLoop* l) : reply(r), js(c), loop(l) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // The last owner may let go on any thread, so the release is posted. The job copies the two
    // pointers because this object is gone by the time a queued job runs.
    loop->post([r = reply, c = js] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  platform::callback_boundary("The page's message", [&] { record->impl->on_message(record, value, reply); });
  // TRUE claims the message, which lets the reply be answered later than this handler.
  return TRUE;
}

// Decides where a view may go. New windows are refused, the page's own blob addresses become
// downloads, and other navigation must stay within the interface. FALSE leaves the decision to
// WebKit's default, which goes ahead; TRUE means that it has been settled here.
gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  // A file the interface made and offers under a name (a link with a
  // download name to its own blob URL) is saved as a download, in the user's
  // download folder (see on_download_started).
  if (is_interface_blob_uri(target)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // An automation session begins on a blank page, so that address is let through while automation
  // is on and refused otherwise.
  bool allowed = is_interface_uri(target) || (record->impl->options.automation && target == "about:blank");
  if (!allowed) {
    log()->warn("Navigation to {} refused", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A download goes to the user's download folder (the home folder without
// one) under its suggested name made safe, or under that name with " (n)"
// when a file of it is already there: an earlier file is never replaced.
gboolean decide_destination(WebKitDownload* download, const gchar* suggested) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path folder = special != nullptr ? special : g_get_home_dir();
  const std::string name = files::free_file_name(suggested != nullptr ? suggested : "", [&](const std::string& n) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a broken link also counts as a taken name.
    // A lookup that fails counts the name as free, and the overwrite setting below still guards an
    // existing file.
    return std::filesystem::exists(std::filesystem::symlink_status(folder / n, ec));
  });
  const std::string path = (folder / name).string();
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    log()->warn("A download has no place to go: {}", path);
    // Cancelled explicitly, because TRUE alone tells WebKit that the destination has been dealt
    // with.
    webkit_download_cancel(download);
    return TRUE;
  }
  // The name was free when it was tested, but a file can appear before WebKit creates its own. The
  // download then fails and is logged, and that file stays as it is.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  log()->info("Saving a download as {}", path);
  return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  return platform::callback_boundary("A download's destination", gboolean{TRUE}, [&] {
    return decide_destination(download, suggested);
  });
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  log()->warn("A download failed: {}", error != nullptr ? error->message : "unknown error");
}

// Connected while the download is starting, before WebKit asks for its destination. The handlers
// need no window record, so they carry no data.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", as_callback(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", as_callback(on_download_failed), nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Refused when the decision itself fails.
  return platform::callback_boundary("The navigation policy", gboolean{TRUE},
                                     [&] { return decide_policy(decision, type, data); });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A new document has its own callbacks; the old one's listeners are gone.
  platform::callback_boundary("A load change", [&] {
    // The listeners go at the commit, not at the start of the load: until then the old document is
    // still in place, and a load that fails earlier leaves its callbacks working.
    if (event == WEBKIT_LOAD_COMMITTED) record->impl->drop_listeners(record->label);
  });
}

// Only records the end: the window stays and the page is not loaded again.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  platform::callback_boundary("The web view's end", [&] {
    log()->error("The web view of window {} ended ({})", record->label,
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  platform::callback_boundary("A failed load", [&] {
    log()->warn("Could not load {}: {}", uri != nullptr ? uri : "", error != nullptr ? error->message : "");
  });
  // FALSE leaves the failure to WebKit's own handling; this handler only logs it.
  return FALSE;
}

// TRUE keeps the window and FALSE lets GTK destroy it, which then runs on_destroy. Without a run
// loop handler the close goes ahead.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A close that cannot be decided leaves the window open.
  return platform::callback_boundary("A close request", gboolean{TRUE}, [&] {
    auto* handler = record->impl->loop.handler();
    bool prevent = handler != nullptr && handler->on_close_requested(record->label);
    return prevent ? gboolean{TRUE} : gboolean{FALSE};
  });
}

// Notes each focus event of the program's windows as the X server sends
// it (core or XInput 2), before the toolkit, which reports a key grab's as a
// loss of the focus, takes it in. (The server sends them to the toolkit's
// focus window inside the toplevel; the toolkit knows it as the toplevel.)
GdkFilterReturn on_x_focus(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  Window window = 0;
  bool lost_for_good = false;
  if (event->type == FocusIn || event->type == FocusOut) {
    window = event->xfocus.window;
    lost_for_good = event->type == FocusOut && event->xfocus.mode != NotifyGrab && event->xfocus.mode != NotifyUngrab;
  } else if (event->type == GenericEvent && event->xcookie.extension == impl->xi_opcode &&
             event->xcookie.data != nullptr &&
             (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
    // Both XInput 2 focus events share one structure, so this cast serves the loss as well as the
    // gain.
    const auto* focus = static_cast<const XIFocusInEvent*>(event->xcookie.data);
    window = focus->event;
    // XInput 2 has modes of its own for passive grabs, such as a registered key's, so four modes
    // are tested here against two for core events.
    const bool by_grab = focus->mode == XINotifyGrab || focus->mode == XINotifyUngrab ||
                         focus->mode == XINotifyPassiveGrab || focus->mode == XINotifyPassiveUngrab;
    lost_for_good = event->xcookie.evtype == XI_FocusOut && !by_grab;
  } else {
    return GDK_FILTER_CONTINUE;
  }
  GdkWindow* target = gdk_x11_window_lookup_for_display(gdk_display_get_default(), window);
  // The event can name an X window that GDK does not know; it then concerns none of the records.
  if (target == nullptr) return GDK_FILTER_CONTINUE;
  target = gdk_window_get_toplevel(target);
  for (const auto& record : impl->windows)
    if (record->window != nullptr && gtk_widget_get_window(record->window) == target)
      record->focus_lost_for_good = lost_for_good;
  return GDK_FILTER_CONTINUE;
}

// A window that loses the focus tells its page (the interface hides the
// panel on it). The focus a key grab takes while its keys are down (the
// global shortcut's, pressed while the panel is up) comes back: the panel
// has not lost it.
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // Two separate reasons to stay silent: a hold asked for through hold_blur, and a grab that will
  // give the focus back. Where the X filter is not installed, the flag keeps its initial true and
  // each loss without a hold is reported.
  if (record->blur_held || !record->focus_lost_for_good) return FALSE;
  platform::callback_boundary("A focus change", [&] {
    record->impl->emit_to_window(record->label, std::string(kWindowBlurEvent), nullptr);
  });
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  // A hold lasts until the window next gains the focus, so it covers every loss reported before
  // that.
  static_cast<WindowRecord*>(data)->blur_held = false;
  return FALSE;
}

// The record itself stays, because other handlers may still carry its address; the null pointers
// make find and the delivery functions pass over it.
void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->window = nullptr;
  record->view = nullptr;
  platform::callback_boundary("A window's end", [&] { record->impl->drop_listeners(record->label); });
}

// Destroying the window runs on_destroy at once, so the record's pointers are already null when
// the exit is asked for. The exit itself is queued and happens after this signal.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // Only an automation session closes views; it ends the program with it.
  if (record->window != nullptr) gtk_widget_destroy(record->window);
  platform::callback_boundary("A view's close", [&] {
    if (record->impl->options.automation) record->impl->loop.request_exit(0);
  });
}

// A request whose serving failed is answered, so the page never waits on it.
void serve_or_fail(WebKitURISchemeRequest* request, std::string_view what, const std::function<void()>& serve) {
  // The boundary keeps an exception from reaching WebKit's C code, so this flag is what tells a
  // finished call from one that was cut short.
  bool served = false;
  platform::callback_boundary(what, [&] {
    serve();
    served = true;
  });
  if (!served) finish_error(request, "Internal error");
}

void on_interface_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_or_fail(request, "An interface request", [&] { static_cast<Shell::Impl*>(data)->serve_interface(request); });
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_or_fail(request, "An asset request", [&] { static_cast<Shell::Impl*>(data)->serve_asset(request); });
}

// Gives an automation session the view it will drive. The first request takes the window labelled
// "main" when there is one; others, and the first without such a window, get "automation-1",
// "automation-2" and so on.
WebKitWebView* create_web_view(gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  // The first session drives the real panel; further views get windows of
  // their own.
  if (!impl->automation_main_taken) {
    if (auto* main = impl->find("main"); main != nullptr) {
      impl->automation_main_taken = true;
      gtk_widget_show(main->window);
      gtk_window_present(GTK_WINDOW(main->window));
      return main->view;
    }
  }
  config::WindowConfig extra;
  extra.label = fmt::format("automation-{}", ++impl->automation_views);
  extra.title = extra.label;
  // An empty address makes create_window skip its load, so the view waits for the session to
  // navigate it.
  extra.url.clear();
  auto* record = impl->create_window(extra, true);
  return record->view;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return platform::callback_boundary("An automation view", static_cast<WebKitWebView*>(nullptr),
                                     [data] { return create_web_view(data); });
}

void automation_started(WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.config->product_name.c_str());
  // Parts that the version text does not give stay 0: "1.4" is reported as 1.4.0, and "2.3.1-beta"
  // as 2.3.1.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(impl->options.config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", as_callback(on_create_web_view), impl);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  platform::callback_boundary("An automation session", [&] { automation_started(session, data); });
}

}  // namespace

// Builds the view before the window, because the script, the message channel and the settings have
// to be in place when the page starts to load. The returned pointer is borrowed from the list and
// stays valid as long as the shell.
WindowRecord* Shell::Impl::create_window(const config::WindowConfig& config, bool show) {
  auto record = std::make_unique<WindowRecord>();
  record->label = config.label;
  record->impl = this;

  record->content = webkit_user_content_manager_new();
  std::string script(bridge_script());
  if (!options.page_test_settings.empty())
    script = fmt::format("Object.defineProperty(window, \"tessaronTestSettings\", {{ value: Object.freeze({}) }});\n{}",
                         options.page_test_settings, script);
  // Injected before the page's own scripts run, and into the top frame only, so a nested frame
  // gets no bridge from it.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(record->content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the handler is registered, so no message can arrive unheard. The part after
  // "::" has to equal the registered name.
  g_signal_connect(record->content, "script-message-with-reply-received::tessaron", as_callback(on_script_message),
                   record.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(record->content, "tessaron", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // The panel draws a list of rows and no 3D, video or heavy animation: the
  // page is painted on the processor, without a GL compositor whose buffers
  // and driver threads cost the web process tens of megabytes (and, with no
  // GPU, a software GL on the processor anyway).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (std::getenv("TESSARON_WEBVIEW_CONSOLE") != nullptr)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // The context, the content manager and the automation flag can be set only while the view is
  // being constructed, hence g_object_new with all of them at once.
  record->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              record->content, "settings", settings, "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(record->view, "decide-policy", as_callback(on_decide_policy), record.get());
  g_signal_connect(record->view, "load-changed", as_callback(on_load_changed), record.get());
  g_signal_connect(record->view, "close", as_callback(on_view_close), record.get());
  g_signal_connect(record->view, "web-process-terminated", as_callback(on_web_process_terminated), record.get());
  g_signal_connect(record->view, "load-failed", as_callback(on_load_failed), record.get());

  record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(record->window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  // A window that cannot be resized does not follow its default size, so the configured size
  // becomes the view's minimum, which SizedBin passes on as the window's natural size.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(record->view), config.width, config.height);
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, config.focus ? TRUE : FALSE);
  if (config.resizable) {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));
  } else {
    GtkWidget* bin = GTK_WIDGET(g_object_new(sized_bin_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(bin), GTK_WIDGET(record->view));
    gtk_container_add(GTK_CONTAINER(window), bin);
    gtk_widget_show(bin);
  }
  // The view is shown inside a window that may still be hidden; showing the window alone is then
  // enough later on.
  gtk_widget_show(GTK_WIDGET(record->view));
  g_signal_connect(record->window, "delete-event", as_callback(on_delete), record.get());
  g_signal_connect(record->window, "destroy", as_callback(on_destroy), record.get());
  g_signal_connect(record->window, "focus-out-event", as_callback(on_focus_out), record.get());
  g_signal_connect(record->window, "focus-in-event", as_callback(on_focus_in), record.get());

  if (!config.url.empty()) {
    // The configured address is a path below the interface's origin, so it passes the navigation
    // check and is answered by serve_interface.
    std::string url = fmt::format("{}/{}", kInterfaceOrigin, config.url);
    webkit_web_view_load_uri(record->view, url.c_str());
  }
  if (show) gtk_widget_show(record->window);
  // Moving the unique_ptr does not move the record, so the address given to the signal handlers
  // above stays valid.
  windows.push_back(std::move(record));
  return windows.back().get();
}

// Answers a request from the interface files. Another host or an unknown path ends as a failed
// load, not as a page with an error status.
void Shell::Impl::serve_interface(WebKitURISchemeRequest* request) {
  auto [host, path] = split_uri(webkit_uri_scheme_request_get_uri(request));
  if (host != "localhost") {
    finish_error(request, "Unknown host");
    return;
  }
  auto document = assets::resolve(*options.assets, path);
  if (!document) {
    log()->error("Could not serve {}: {}", path, document.error());
    finish_error(request, document.error());
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  // Only HTML documents carry the policy. It lists the hashes shared by all pages and those of
  // this document's inline scripts, so a script that was added to the page later matches none of
  // them.
  if (document->html) {
    std::vector<std::string_view> hashes(options.assets->script_hashes.begin(), options.assets->script_hashes.end());
    for (auto hash : options.assets->inline_hashes_of(document->key)) hashes.push_back(hash);
    headers.emplace_back("Content-Security-Policy", config::policy_header(options.config->csp, hashes));
  }
  finish_with(request, 200, document->content_type, std::move(document->body), headers);
}

// Serves a file of the disk to the page, provided that the path is absolute and the caller's rule
// accepts its resolved form. Refusals answer 403 and files that cannot be read answer 404, both
// with the cross-origin header so that the page can see the status.
void Shell::Impl::serve_asset(WebKitURISchemeRequest* request) {
  auto [host, raw_path] = split_uri(webkit_uri_scheme_request_get_uri(request));
  // The slash after the host is dropped before decoding: "/%2Fhome%2Fa.png" becomes
  // "%2Fhome%2Fa.png" and then "/home/a.png". A path whose own leading slash was not escaped comes
  // out relative and is refused.
  std::filesystem::path file(url::percent_decode(raw_path.empty() ? raw_path : raw_path.substr(1)));
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", std::string(kInterfaceOrigin)}};
  // The file is judged and read in its link-free form, opened without
  // following a link, so a link swapped in after the check is never read.
  auto resolved = file.is_absolute() ? files::resolve_links(file) : std::unexpected(std::error_code());
  // A missing rule refuses everything, and the rule sees the resolved path, not the one that the
  // page asked for.
  if (!resolved || !options.asset_allowed || !options.asset_allowed(*resolved)) {
    log()->warn("Asset protocol refused {}", file.string());
    finish_with(request, 403, "text/plain", "Forbidden", headers);
    return;
  }
  auto opened = files::open_file(*resolved, O_RDONLY);
  auto read = opened ? files::read_from(opened->get()) : std::unexpected(opened.error());
  if (!read) {
    finish_with(request, 404, "text/plain", "Not found", headers);
    return;
  }
  std::string body = std::move(*read);
  gboolean uncertain = FALSE;
  // Guessed from both the name and the content, so this has to come before the body is moved into
  // the answer.
  gchar* type = g_content_type_guess(resolved->c_str(), reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string content_type = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  finish_with(request, 200, content_type, std::move(body), headers);
}

// Turns a page's message into a Call and hands it on with a function that answers it. Malformed
// messages and a missing handler are answered at once with an "err" object; otherwise the answer
// may come later and from any thread.
void Shell::Impl::on_message(WindowRecord* record, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  auto answer_now = [reply, js](const std::string& text) {
    JSCValue* result = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  };
  Call call;
  call.window = record->label;
  const char* uri = webkit_web_view_get_uri(record->view);
  // Judged by the address the view has now, so the command handler can tell the interface's page
  // from any other.
  call.local = uri != nullptr && is_interface_uri(uri);
  try {
    // As bytes: a NUL inside the text is read, not taken for its end.
    GBytes* raw = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = raw != nullptr ? static_cast<const char*>(g_bytes_get_data(raw, &size)) : nullptr;
    auto parsed = tessaron::json::parse_message(std::string_view(data != nullptr ? data : "", size));
    if (raw != nullptr) g_bytes_unref(raw);
    if (!parsed) {
      answer_now(tessaron::json::dump(json{{"err", fmt::format("invalid message: {}", parsed.error())}}));
      return;
    }
    json& message = *parsed;
    // A missing "cmd", or one that is not a text, throws here and is answered by the catch below.
    call.command = message.at("cmd").get<std::string>();
    // A text body is base64 and takes precedence over "args". With "body" set to "AQI=", the
    // arguments become an object whose "data" holds the bytes 1 and 2.
    if (auto body = message.find("body"); body != message.end() && body->is_string()) {
      gsize length = 0;
      guchar* bytes = g_base64_decode(body->get_ref<const std::string&>().c_str(), &length);
      json::binary_t data_bytes(std::vector<std::uint8_t>(bytes, bytes + length));
      g_free(bytes);
      call.args = json::object();
      call.args["data"] = json::binary(std::move(data_bytes));
    } else {
      auto args = message.find("args");
      call.args = args != message.end() ? std::move(*args) : json::object();
    }
    // Headers are added only where they have a place: arguments that are an array or a plain value
    // are passed on without them.
    if (auto headers = message.find("headers"); headers != message.end() && headers->is_object() && !headers->empty() &&
                                                call.args.is_object())
      call.args["headers"] = *headers;
  } catch (const json::exception& e) {
    answer_now(tessaron::json::dump(json{{"err", fmt::format("invalid message: {}", e.what())}}));
    return;
  }
  if (!options.on_call) {
    answer_now(tessaron::json::dump(json{{"err", "No command handler"}}));
    return;
  }
  // Shared, so that each copy of the responder keeps the reply alive. If all of them are dropped
  // without an answer, the references are still released.
  auto pending = std::make_shared<PendingReply>(reply, js, &loop);
  auto* main_loop = &loop;
  // The page's text is written where the answer is made; the web view is
  // touched on the main thread only.
  ReplyFn respond = [pending, main_loop](Reply answer) {
    main_loop->post([pending, text = reply_text(answer)] {
      JSCValue* result = jsc_value_new_string(pending->js, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, result);
      g_object_unref(result);
    });
  };
  options.on_call(std::move(call), std::move(respond));
}

namespace {
// The web view keeps the user's data (local storage, caches) in these
// folders: they are created with their missing parents and, new or not, are
// readable by their owner only. A failure leaves the web view to create them
// as it can.
void prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The mode is replaced, not added to, so rights of the group and of others on an existing folder
  // are taken away. The step is skipped when the folder could not be created.
  if (!error)
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
  if (error) log()->warn("The web view's folder {} could not be made private: {}", folder.string(), error.message());
}
}  // namespace

// ---------------------------------------------------------------------------
// Shell

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options, GtkMainLoop& loop) {
  if (options.config == nullptr || options.assets == nullptr)
    return std::unexpected(std::string("The shell needs the configuration and the interface files"));
  auto impl = std::make_unique<Impl>(std::move(options), loop);
  auto& o = impl->options;
  set_default_window_icons();

  // A persistent data manager: local storage (the interface's settings) survives restarts.
  const auto data_folder = o.data_dir / "webview";
  const auto cache_folder = o.cache_dir / "webview";
  prepare_private_folder(data_folder);
  prepare_private_folder(cache_folder);
  WebKitWebsiteDataManager* data =
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  for (const char* scheme : {"tessaron", "asset"}) {
    // Being secure keeps pages of these schemes from being treated as insecure content; being
    // CORS-enabled lets the interface's page request the other scheme, subject to the header that
    // serve_asset sends.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(impl->context, "tessaron", on_interface_request, impl.get(), nullptr);
  webkit_web_context_register_uri_scheme(impl->context, "asset", on_asset_request, impl.get(), nullptr);
  g_signal_connect(impl->context, "download-started", as_callback(on_download_started), nullptr);
  if (o.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", as_callback(on_automation_started), impl.get());
  }
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    int event_base = 0, error_base = 0;
    if (XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &impl->xi_opcode, &event_base,
                        &error_base) == 0)
      impl->xi_opcode = -1;
    // A null window installs the filter for all events of the program, not for one window's. The
    // destructor removes it with the same function and data.
    gdk_window_add_filter(nullptr, on_x_focus, impl.get());
  }
  for (const auto& window : o.config->windows)
    if (window.create) impl->create_window(window, window.visible);
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The filter goes first, since it walks the windows. Each window's handlers are disconnected
// before it is destroyed, so no close or destroy handler runs during the teardown, and the context
// is released after the views that use it.
Shell::~Shell() {
  gdk_window_remove_filter(nullptr, on_x_focus, impl_.get());
  for (auto& record : impl_->windows) {
    if (record->window != nullptr) {
      g_signal_handlers_disconnect_by_data(record->window, record.get());
      gtk_widget_destroy(record->window);
    }
    if (record->content != nullptr) {
      g_signal_handlers_disconnect_by_data(record->content, record.get());
      g_object_unref(record->content);
    }
  }
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

bool Shell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

namespace {
std::string missing(std::string_view label) { return fmt::format("The window {} does not exist", label); }
}  // namespace

// Presenting also raises a window that is already visible and asks for the focus.
std::expected<void, std::string> Shell::show_window(std::string_view label) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  gtk_widget_show(record->window);
  gtk_window_present(GTK_WINDOW(record->window));
  return {};
}

// Hiding keeps the page loaded and its listeners registered, so the window can be shown again as
// it was.
std::expected<void, std::string> Shell::hide_window(std::string_view label) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  gtk_widget_hide(record->window);
  return {};
}

std::expected<void, std::string> Shell::set_always_on_top(std::string_view label, bool on_top) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  gtk_window_set_keep_above(GTK_WINDOW(record->window), on_top ? TRUE : FALSE);
  return {};
}

// Meant for the moment when the primary button is held down: the window manager takes over the
// move from the pointer's current position on the screen, as button 1.
std::expected<void, std::string> Shell::start_dragging(std::string_view label) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  GdkDisplay* display = gtk_widget_get_display(record->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return std::unexpected(std::string("No pointer to drag with"));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(record->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

// Gives the GtkWidget behind the label, or null for an unknown or closed window. It is borrowed
// and becomes invalid when the window is destroyed.
void* Shell::native_window(std::string_view label) const {
  auto* record = impl_->find(label);
  return record == nullptr ? nullptr : record->window;
}

// Has to be called before the expected loss of the focus, since on_focus_out reads the mark when
// the loss arrives. An unknown label is ignored.
void Shell::hold_blur(std::string_view label) {
  if (auto* record = impl_->find(label)) record->blur_held = true;
}

std::expected<json, std::string> Shell::listen(std::string_view window, const json& args) {
  // Each key is tested before it is read, because reading a missing key of a constant JSON object
  // is not allowed.
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains("handler") ||
      !args["handler"].is_number_integer())
    return std::unexpected(std::string("invalid args: expected a text \"event\" and a number \"handler\""));
  Listener listener{impl_->next_listener++, args["event"].get<std::string>(), std::string(window),
                    args["handler"].get<std::int64_t>()};
  // Changes the list directly, without posting, so listen and unlisten have to be called on the
  // main thread, where deliver walks the same list.
  impl_->listeners.push_back(listener);
  return json(listener.id);
}

std::expected<json, std::string> Shell::unlisten(std::string_view window, const json& args) {
  if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_integer() ||
      args["eventId"].get<std::int64_t>() < 0)
    return std::unexpected(std::string("invalid args: expected a number \"eventId\""));
  auto id = static_cast<std::uint64_t>(args["eventId"].get<std::int64_t>());
  // The window has to match as well, so a page cannot remove another window's listener. An id that
  // is not found removes nothing and is still answered as a success.
  std::erase_if(impl_->listeners, [&](const Listener& l) { return l.id == id && l.window == window; });
  return json(nullptr);
}

namespace {

void deliver(Shell::Impl* impl, std::optional<std::string> window, const std::string& name,
             const nlohmann::ordered_json& payload);

}  // namespace

void Shell::Impl::emit_to_window(std::string_view window, const std::string& name,
                                 const nlohmann::ordered_json& payload) {
  deliver(this, std::string(window), name, payload);
}

// May be called from any thread: the name and the payload are copied into the job. On the main
// thread the delivery happens before this returns, and success does not say that anyone was
// listening.
std::expected<void, std::string> Shell::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  impl_->loop.post([impl = impl_.get(), name = std::string(name), payload] { deliver(impl, std::nullopt, name, payload); });
  return {};
}

// Reaches one page callback by its number, without the listener list. The window is looked up when
// the job runs, so one that was closed in the meantime is passed over.
void Shell::send_to_callback(std::string_view window, std::uint32_t callback, const nlohmann::ordered_json& message) {
  impl_->loop.post([impl = impl_.get(), window = std::string(window), callback, message] {
    auto* record = impl->find(window);
    if (record == nullptr || record->view == nullptr) return;
    // The guard makes the script do nothing in a document that has no bridge. Non-ASCII characters
    // are escaped and invalid UTF-8 is replaced, so odd text neither throws nor breaks the script.
    std::string script = fmt::format("window.tessaronBridge && window.tessaronBridge.deliver({}, {});", callback,
                                     message.dump(-1, ' ', true, json::error_handler_t::replace));
    webkit_web_view_evaluate_javascript(record->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

namespace {

// Runs each matching listener's page callback; main thread only.
void deliver(Shell::Impl* impl, std::optional<std::string> window, const std::string& name,
             const nlohmann::ordered_json& payload) {
    for (const auto& listener : impl->listeners) {
      // Without a window the event goes to the listeners of every window; with one, only to that
      // window's.
      if (listener.event != name || (window && listener.window != *window)) continue;
      auto* record = impl->find(listener.window);
      if (record == nullptr || record->view == nullptr) continue;
      nlohmann::ordered_json data = {{"event", name}, {"id", listener.id}, {"payload", payload}};
      // For handler 7, id 3, an event "x" and a null payload, the call reads deliver(7,
      // {"event":"x","id":3,"payload":null}). The evaluation is asynchronous, so a page that
      // reacts by unlistening does not change the list during this loop.
      std::string script = fmt::format("window.tessaronBridge && window.tessaronBridge.deliver({}, {});",
                                       listener.handler, data.dump(-1, ' ', true, json::error_handler_t::replace));
      webkit_web_view_evaluate_javascript(record->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace

// Works through the environment, which child processes inherit, so it has to be called before the
// first web process starts. A value that is already set is kept.
void size_web_process_heap() {
  // The memory the engine sizes its heap by: 1 GiB.
  ::setenv("JSC_forceRAMSize", "1073741824", 0);
}

}  // namespace tessaron::shell
