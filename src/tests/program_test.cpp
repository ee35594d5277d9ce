// The real program under a virtual display, driven through its embedded web
// view by WebKitWebDriver. The fixture (program_fixture.hpp) starts Xvfb, a
// session bus, openbox, a stand-in tray host (a StatusNotifierWatcher on that
// bus) and the driver, and ends each of them by its process id. Skipped only
// when Xvfb, WebKitWebDriver, dbus-daemon, openbox or xprop is not installed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/test-support/bus_service.hpp"
#include "tessaron/test-support/desktop.hpp"
#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/webdriver.hpp"
#include "tessaron/test-support/x11_client.hpp"
#include "program_fixture.hpp"

// After the test headers: Xlib's macros clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Bool
#undef None

// Checks one running program from three sides: scripts in its page through the driver, keys and
// window properties over X11, and calls on the session bus. The suite's set-up starts the desktop,
// the tray host and the program once, and the tests then share that program, its page and its
// home. What one test leaves behind, such as a held shortcut, a page variable or a file, is there
// for the next. The last test closes the driver's session, so a test that needs the page has to
// stand before it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessaron::test_support::end_process;
using tessaron::test_support::on_path;
using tessaron::test_support::program_owning_a_window;
using tessaron::test_support::X11Client;
using tessaron::test_support::spawn_logged;
using tessaron::test_support::environment;
using tessaron::test_support::within;
using tessaron::program_tests::kPatience;
using tessaron::program_tests::ProgramFixture;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs the command through the shell and gathers its standard output only; callers add "2>&1" or
// "2>/dev/null" to choose what happens to errors. The exit status is dropped, and a pipe that
// can't be opened gives the same empty text as a silent command.
std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A stand-in tray host: owns org.kde.StatusNotifierWatcher on the given bus
// and records every item that registers (its sender and object path). Runs
// its own main context on a thread of its own.
class StatusNotifierWatcher final : public tessaron::test_support::BusService {
 public:
  // The sender is the connection's unique bus name, such as ":1.7". It can be both called and
  // asked for its process id, which is how the tray test tells one program's item from another's.
  struct Item {
    std::string sender;
    std::string path;
  };

  StatusNotifierWatcher() : BusService("org.kde.StatusNotifierWatcher") {}
  // Stopping has to happen here and not in the base class: by the time the base is destroyed, the
  // list and its mutex are gone, while a call on the bus thread could still reach them through the
  // pointer given at registration.
  ~StatusNotifierWatcher() override { stop(); }

  bool start(const std::string& address) { return BusService::start(address, kPatience); }

  // Hands out a copy made under the lock, so the test's thread can walk the items while the bus
  // thread goes on adding to them.
  std::vector<Item> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  // GLib checks incoming calls against this description before the callbacks see them, so the
  // callbacks meet only these methods, argument types and properties. A member added here needs
  // its own branch in them.
  static constexpr const char* kXml =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "</interface></node>";

  // An item may register with an object path or with a bus name. From sender ":1.7", the argument
  // "/org/item" is kept as {":1.7", "/org/item"}, while "org.item" is kept as {":1.7",
  // "/StatusNotifierItem"}, the customary path. The sender is used as the address in both cases.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // The "&s" form borrows the text from the parameters without copying it, so it must not be
      // freed here and must be copied before the call is answered.
      g_variant_get(parameters, "(&s)", &service);
      std::string path = service != nullptr && service[0] == '/' ? service : "/StatusNotifierItem";
      std::lock_guard lock(self->mutex_);
      self->items_.push_back({sender != nullptr ? sender : "", path});
    }
    // Both methods return nothing, so one empty reply serves them. It must be sent on every path,
    // since a caller would otherwise wait for its timeout, and it also gives up the invocation,
    // which may not be touched afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The two fixed properties are answered by name, and what remains can only be the list of items,
  // because GLib turns undeclared properties away. Each entry is sender and path joined, as in
  // ":1.7/StatusNotifierItem". The caller takes over the returned value.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* self = static_cast<StatusNotifierWatcher*>(data);
    std::string_view name(property);
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex_);
    for (const auto& item : self->items_) g_variant_builder_add(&builder, "s", (item.sender + item.path).c_str());
    return g_variant_builder_end(&builder);
  }

  // Runs the object on the given connection with this instance as callback data, so the instance
  // must outlive the connection's use of it. An id of zero means the registration failed, for
  // example because the path is already taken.
  bool register_objects(GDBusConnection* bus) override {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    const bool ok = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                      this, nullptr, nullptr) != 0;
    // The connection holds its own reference to the interface description, so the parsed tree can
    // be let go whether or not the registration worked.
    g_dbus_node_info_unref(node);
    return ok;
  }

  // Guards the items, which are written on the bus thread and read from the test's thread as well.
  std::mutex mutex_;
  std::vector<Item> items_;
};

// A client connection of the test on the session bus, for sync calls.
class BusClient {
 public:
  // The second flag makes GLib greet the bus and obtain a unique name, without which calls to
  // other names would not be routed. A failed connection is not reported here: the pointer stays
  // null and the first call gives the error text.
  explicit BusClient(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~BusClient() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  // The reply, or none with the error text in `error`.
  GVariant* call(const std::string& name, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, std::string& error) {
    if (bus_ == nullptr) {
      error = "no bus connection";
      return nullptr;
    }
    GError* failure = nullptr;
    // Waits at most 5000 milliseconds. The call takes over the freshly built parameters, so
    // callers don't release them, but the reply belongs to the caller. On failure the reply is
    // null and the error is set instead.
    GVariant* reply = g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (failure != nullptr) {
      error = failure->message;
      g_error_free(failure);
    }
    return reply;
  }

  // Asks the bus daemon which process stands behind a name. A name whose owner has left the bus
  // gives none, so items from a program that has ended simply fail to match.
  std::optional<pid_t> pid_of(const std::string& name) {
    std::string error;
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), error);
    if (reply == nullptr) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
  }

 private:
  GDBusConnection* bus_ = nullptr;
};

// The test's own connection to the X server, with the key presses through
// XTest and the close requests it sends.
class XClient : public tessaron::test_support::X11Client {
 public:
  using X11Client::X11Client;

  // The sizes of the icons in _NET_WM_ICON (width, height, pixels, ...).
  std::vector<std::pair<unsigned long, unsigned long>> icon_sizes(Window window) {
    std::vector<std::pair<unsigned long, unsigned long>> sizes;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 24 of them is room enough to get all the pictures in
    // one request. A missing property succeeds with no data, hence the second condition.
    if (XGetWindowProperty(display_, window, atom("_NET_WM_ICON"), 0, 1L << 24, False, XA_CARDINAL, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      // Xlib delivers format 32 values as an array of long, which is 8 bytes per value on 64-bit
      // Linux, so the data must not be read as 32-bit integers.
      auto* values = reinterpret_cast<unsigned long*>(data);
      // Each picture is a width, a height and then width times height pixels. From a 32 by 32
      // picture at 0, the step is 2 + 1024, so the next header is at 1026. The bound keeps both
      // header values inside the data, and another format yields no sizes.
      for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
        sizes.emplace_back(values[at], values[at + 1]);
        at += 2 + values[at] * values[at + 1];
      }
      XFree(data);
    }
    return sizes;
  }

  // Presses the keys in order and releases them in reverse.
  void press(const std::vector<KeySym>& keys) {
    // Modifiers come first in the list so that they are already down when the letter arrives. The
    // last argument is a delay in milliseconds; CurrentTime is zero and so means at once.
    for (auto key : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
    // Flushes the queued events and waits until the server has processed them, so a wait that
    // follows starts after the keys were really pressed.
    XSync(display_, False);
  }

  // Asks the window manager to close the window, as its close button would.
  void request_close(Window window) {
    // The message names the window but is sent to the root with the substructure masks, because
    // that is where a window manager listens for such requests. The window gets nothing directly;
    // it is up to the manager to pass the request on.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager or taskbar asks
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display_, False);
  }
};

// Holds its state in static members because set-up and teardown run once for the whole suite,
// while the test framework builds a new object for each test.
class Program : public ProgramFixture {
 protected:
  static void SetUpTestSuite() {
    // Each test process has a home of its own, so tests may run in parallel.
    root_ = fs::path(TESSARON_ARTEFACT_DIR) / "program-test";
    Start start;
    start.tools = {"Xvfb", "WebKitWebDriver", "dbus-daemon", "openbox", "xprop"};
    start.home = root_ / ("home-" + std::to_string(getpid()));
    start.log = root_ / "processes.log";
    start.options.session_bus = true;
    // The tray host is there before the program starts.
    start.options.on_bus = [](const std::string& bus) { return watcher_.start(bus); };
    // Does not throw away the suite on a failure: the reason is kept, and the per-test set-up
    // skips or fails each test before its body runs. The bus address read next is therefore used
    // only after a good start.
    ProgramFixture::start(start);
    bus_ = desktop_.bus();
  }

  // The order matters: the driven program goes first, then the tray host it talks to, then a
  // second copy left by the tray test if that test returned early, and last the desktop and the
  // home that all of them were using.
  static void TearDownTestSuite() {
    end_program();
    watcher_.stop();
    end_process(program_);
    program_ = -1;
    end_desktop();
  }

  static inline fs::path root_;
  // The copy the tray test starts itself, not the one the driver runs; -1 while there is none.
  static inline pid_t program_ = -1;
  static inline std::string bus_;
  static inline StatusNotifierWatcher watcher_;
};

TEST_F(Program, LoadsTheInterfaceFromTheEmbeddedTable) {
  EXPECT_EQ(command("GET", "/title"), "Tessaron");
  // The entry document; once the interface runs, a first start's gates put
  // the set-up page's, then the sign-in page's address in its place without
  // loading anything.
  auto url = command("GET", "/url");
  EXPECT_TRUE(url == "tessaron://localhost/index.html" || url == "tessaron://localhost/setup" ||
              url == "tessaron://localhost/sign-in")
      << url;
  // The start-up theme script ran under the policy.
  auto theme = script("return document.documentElement.getAttribute('data-theme');");
  EXPECT_TRUE(theme == "light" || theme == "dark") << theme;
  // The interface rendered into its root element.
  EXPECT_TRUE(within(kPatience, [] { return script("return document.getElementById('root').childElementCount > 0;") == true; }));
  // The size of the view without any frame. The placement test relies on the same 360 by 520 in
  // its expected position.
  EXPECT_EQ(script("return [window.innerWidth, window.innerHeight];"), json::array({360, 520}));
  // A route of the interface answers the entry document too.
  auto routed = invoke("fetch('/settings/').then(function (r) { return r.text(); })");
  EXPECT_NE(routed["ok"].get<std::string>().find("<div id=\"root\"></div>"), std::string::npos) << routed;
}

TEST_F(Program, RefusesInjectedInlineScriptsAndOtherOrigins) {
  // An inline script runs during the append if the policy lets it, so looking at the variable
  // straight afterwards is enough and no waiting is needed.
  auto injected = script(
      "var s = document.createElement('script'); s.textContent = 'window.injected = 1;';"
      "document.head.appendChild(s); return window.injected === undefined;");
  EXPECT_EQ(injected, true);
  // The promise lives in the page that tries to leave, so an answer already needs that page to
  // survive. The 500 milliseconds give a navigation time to take hold before the address is read
  // again.
  auto stayed = invoke(
      "new Promise(function (resolve) { var before = location.href; location.href = 'https://example.org/';"
      " setTimeout(function () { resolve([before, location.href]); }, 500); })");
  ASSERT_TRUE(stayed.contains("ok")) << stayed;
  EXPECT_EQ(stayed["ok"][1], stayed["ok"][0]);
  EXPECT_TRUE(stayed["ok"][1].get<std::string>().starts_with("tessaron://localhost/")) << stayed;
}

TEST_F(Program, AnswersCommandsThroughTheChannel) {
  // A resolved promise comes back under "ok" and a rejected one under "err", so whole objects are
  // compared. The two refusals cover a command of the program and the event plugin's emit, which
  // would let the page raise a shortcut event itself.
  EXPECT_EQ(invoke("tessaronBridge.invoke('is_auto_update_supported')"), (json{{"ok", true}}));
  EXPECT_EQ(invoke("tessaronBridge.invoke('wm_summon')"), (json{{"err", "Command wm_summon not allowed by ACL"}}));
  EXPECT_EQ(invoke("tessaronBridge.invoke('plugin:event|emit', {event: 'shortcut', payload: {}})"),
            (json{{"err", "Command plugin:event|emit not allowed by ACL"}}));
  // The version is written out here, so this line has to change together with the program's
  // version.
  EXPECT_EQ(invoke("tessaronBridge.invoke('plugin:app|version')"), (json{{"ok", "0.0.27"}}));
  // Listening answers an unlisten function that the shell accepts.
  EXPECT_EQ(invoke("tessaronBridge.listen('shortcut', function () {}).then(function (stop) { return stop(); })"),
            (json{{"ok", nullptr}}));
}

// Answers have two layers here. The outer "ok" only says that the channel replied; the inner
// object is the program's verdict on the message. A refused message thus appears as {"ok": {"err":
// ...}}.
TEST_F(Program, TheChannelRefusesHostileMessagesAndLives) {
  // A text posted on the channel as a page could post it, past the bridge
  // script; `text` is a script expression.
  auto post = [](const std::string& text) {
    return invoke("window.webkit.messageHandlers.tessaron.postMessage(" + text + ").then(JSON.parse)");
  };
  // The message object, "args" and `depth` arrays inside it.
  auto nested = [](int depth) {
    // The message object and "args" are two levels themselves, so 510 arrays make exactly 512 and
    // 511 make 513, one too many. The brackets are repeated inside the page, which keeps the
    // script sent through the driver short.
    return "'{\"cmd\":\"is_auto_update_supported\",\"args\":{\"a\":' + '['.repeat(" + std::to_string(depth) +
           ") + ']'.repeat(" + std::to_string(depth) + ") + '}}'";
  };
  // A null answer means that some error is required but its wording is left open.
  struct Case {
    std::string name, text;
    json answer;
  };
  // The raw strings keep the backslashes for the page's script, which turns them into a real NUL
  // or a lone surrogate in the posted text rather than a JSON escape. The valid object before the
  // NUL has 34 characters, so the NUL is at offset 34. In the large message the spaces alone fill
  // the 67108864 bytes, and the two brackets take it over.
  const Case cases[] = {
      {"nesting at the limit", nested(510), {{"ok", true}}},
      {"one level past it", nested(511), {{"err", "invalid message: nesting deeper than 512 levels"}}},
      {"60,000 levels", nested(60'000), {{"err", "invalid message: nesting deeper than 512 levels"}}},
      {"a NUL byte after the message", R"('{"cmd":"is_auto_update_supported"}\u0000junk')",
       {{"err", "invalid message: invalid NUL byte at offset 34"}}},
      {"a key given twice", R"('{"cmd":"wm_summon","cmd":"is_auto_update_supported"}')",
       {{"err", "invalid message: duplicate key \"cmd\""}}},
      {"a message above the limit", "'[' + ' '.repeat(64 * 1024 * 1024) + ']'",
       {{"err", "invalid message: message larger than 67108864 bytes"}}},
      {"not an object", "'[1]'", nullptr},
      {"a lone surrogate", R"('{"cmd":"\uD800"}')", nullptr},
      {"a lone surrogate in a key", R"('{"\uDC00":1}')", nullptr},
  };
  for (const auto& c : cases) {
    auto answer = post(c.text);
    if (c.answer.is_null()) {
      EXPECT_TRUE(answer.contains("ok") && answer["ok"].contains("err")) << c.name << ": " << answer.dump();
    } else {
      EXPECT_EQ(answer, (json{{"ok", c.answer}})) << c.name;
    }
  }
  // The program is still there and answers.
  EXPECT_EQ(invoke("tessaronBridge.invoke('is_auto_update_supported')"), (json{{"ok", true}}));
}

// Each command is tried with a path inside its scope, and a refusal is checked with the same
// command elsewhere, so that a refusal can't be explained by a command that never works.
TEST_F(Program, FileCommandsKeepToTheirScopes) {
  auto made = invoke("tessaronBridge.invoke('plugin:fs|mkdir', {path: 'clipboard/copies/item1', options: {baseDir: "
                     "'AppData', recursive: true}})");
  EXPECT_EQ(made, (json{{"ok", nullptr}}));
  // This form sends the bytes as the message body and puts the path and options in headers, so the
  // path is percent-encoded. The image further down is written with the other form, where path and
  // data are ordinary arguments.
  auto written = invoke(
      "tessaronBridge.invoke('plugin:fs|write_file', new Uint8Array([104, 105]), {headers: {path: "
      "encodeURIComponent('clipboard/copies/item1/asset1'), options: JSON.stringify({baseDir: 'AppData'})}})");
  EXPECT_EQ(written, (json{{"ok", nullptr}}));
  auto read = invoke(
      "tessaronBridge.invoke('plugin:fs|read_file', {path: 'clipboard/copies/item1/asset1', options: {baseDir: "
      "'AppData'}}).then(function (b) { return Array.from(b); })");
  EXPECT_EQ(read, (json{{"ok", {104, 105}}}));
  // The same write as before but under another base folder, which shows that the permission
  // depends on the resolved place and not on the command alone.
  auto outside = invoke(
      "tessaronBridge.invoke('plugin:fs|write_file', new Uint8Array([1]), {headers: {path: "
      "encodeURIComponent('drag-out/x'), options: JSON.stringify({baseDir: 'AppCache'})}})");
  ASSERT_TRUE(outside.contains("err")) << outside;
  EXPECT_TRUE(outside["err"].get<std::string>().starts_with("forbidden path")) << outside;
  // The asset protocol serves images below the clipboard folder, and only there.
  const std::string png =
      "[137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,1,0,0,0,1,8,6,0,0,0,31,21,196,137,0,0,0,13,73,68,65,84,"
      "120,156,99,248,207,192,240,31,0,5,0,1,255,137,153,61,29,0,0,0,0,73,69,78,68,174,66,96,130]";
  // Builds a script expression that resolves the file's full path, turns it into an asset address
  // and loads it as an image. It answers the picture's width, or -1 when loading fails, so both
  // outcomes resolve the promise and neither leaves the test waiting.
  auto load = [&](const std::string& dir, const std::string& file) {
    return "tessaronBridge.invoke('plugin:path|resolve_directory', {directory: '" + dir + "', path: '" + file +
           "'}).then(function (p) { return new Promise(function (resolve) { var img = new Image(); "
           "img.onload = function () { resolve(img.naturalWidth); }; img.onerror = function () { resolve(-1); }; "
           "img.src = tessaronBridge.convertFileSrc(p); }); })";
  };
  auto image = invoke("tessaronBridge.invoke('plugin:fs|write_file', {path: 'clipboard/copies/item1/image', data: " + png +
                      ", options: {baseDir: 'AppData'}}).then(function () { return " +
                      load("AppData", "clipboard/copies/item1/image") + "; })");
  EXPECT_EQ(image, (json{{"ok", 1}}));
  std::ofstream(home_ / "outside.png", std::ios::binary) << "not served";
  EXPECT_EQ(invoke(load("Home", "outside.png")), (json{{"ok", -1}}));
  auto refused = invoke("tessaronBridge.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'})");
  EXPECT_EQ(refused, (json{{"err", "Not allowed to open url file:///etc/passwd"}}));
}

TEST_F(Program, LinksInTheClipboardFolderLeadNowhereElse) {
  // This is the folder the page calls AppData, reached directly so that the links can be made
  // without the program's commands.
  const fs::path clipboard = home_ / "data/app.tessaron.desktop/clipboard";
  const fs::path outside = home_ / "outside-of-links";
  fs::create_directories(clipboard);
  fs::create_directories(outside);
  std::ofstream(outside / "secret") << "outside";
  // The link's target does not exist yet. A write that followed the link would create it, so the
  // check can't rely on the target being there.
  fs::create_symlink(outside / "new", clipboard / "dangling");
  fs::create_symlink(outside, clipboard / "out-dir");
  // The three calls would create a file, create a folder and read a file outside. The second path
  // also passes through a folder that does not exist and back with "..": by its text it stays in
  // the clipboard folder, and only resolving the link shows that it ends at "new" outside.
  const std::string calls[] = {
      "tessaronBridge.invoke('plugin:fs|write_file', new Uint8Array([1]), {headers: {path: "
      "encodeURIComponent('clipboard/dangling'), options: JSON.stringify({baseDir: 'AppData'})}})",
      "tessaronBridge.invoke('plugin:fs|mkdir', {path: 'clipboard/missing/../out-dir/new', options: {baseDir: "
      "'AppData', recursive: true}})",
      "tessaronBridge.invoke('plugin:fs|read_file', {path: 'clipboard/out-dir/secret', options: {baseDir: "
      "'AppData'}})",
  };
  for (const auto& call : calls) {
    auto answer = invoke(call);
    ASSERT_TRUE(answer.contains("err")) << call << " " << answer;
    EXPECT_TRUE(answer["err"].get<std::string>().starts_with("forbidden path")) << answer;
  }
  // An error answer alone would not prove that nothing happened first. Had the write or the mkdir
  // taken effect, "new" would stand beside "secret" in this list.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{outside / "secret"});
  // Removing a link takes away the link and not its target. The links have to go because later
  // tests use the same home.
  fs::remove(clipboard / "dangling");
  fs::remove(clipboard / "out-dir");
  fs::remove_all(outside);
}

TEST_F(Program, ShowsTheWindowForAScreenshot) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto shot = root_ / "tessaron-window.png";
  // The picture is kept in the shared folder, which outlives the run's own home, so an old one
  // must go first or the existence check could pass on it.
  fs::remove(shot);
  int status = std::system(("DISPLAY=" + display_ + " import -window root " + shot.string() + " 2>/dev/null").c_str());
  if (status != 0) {
    // Without ImageMagick, the driver's picture of the view.
    auto picture = command("GET", "/screenshot");
    ASSERT_TRUE(picture.is_string());
    gsize length = 0;
    guchar* bytes = g_base64_decode(picture.get<std::string>().c_str(), &length);
    // The driver answers the picture as base64 text. The decoded bytes are binary and may contain
    // zeros, so they are written by length.
    std::ofstream(shot, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    g_free(bytes);
  }
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 1000u);
}

}  // namespace

namespace {

// Polls a page script until it answers `want` (bounded).
bool page_answers(const std::function<json()>& read, const json& want) {
  // Succeeds at the first reading equal to the wanted value and otherwise tries again every 100
  // milliseconds until the time is up. Because it asks for equality, a counter that jumps from 0
  // to 2 never satisfies a wait for 1.
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (read() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST_F(Program, ShortcutSummonsThePanelAtTheCursor) {
  // This tool is not in the suite's list, so its absence skips only the tests that use it.
  if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto xdotool = [](const std::string& args) { return run_output("DISPLAY=" + display_ + " xdotool " + args + " 2>&1"); };
  // Records each event's payload, so the later comparison with one "{}" checks the payload and
  // also that registering twice did not deliver the event twice. The last step replaces the
  // unlisten function with a plain null.
  ASSERT_EQ(invoke("tessaronBridge.listen('shortcut', function (e) { window.shortcuts = (window.shortcuts || [])"
                   ".concat([JSON.stringify(e.payload)]); }).then(function () { return null; })"),
            (json{{"ok", nullptr}}));
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));
  // The same keys in another order keep the shortcut working.
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'SHIFT+CONTROL+V'})"), (json{{"ok", nullptr}}));
  xdotool("mousemove 1000 400");
  xdotool("key ctrl+shift+v");
  EXPECT_TRUE(page_answers([] { return script("return window.shortcuts || [];"); }, json::array({"{}"})));
  // The expected place follows from the pointer at (1000, 400): 1000 - 360 / 2 = 820 across, and
  // 800 - 520 = 280 down, since a panel starting at 400 would reach 920. It is polled because the
  // window manager moves the window in its own time.
  auto at = [&] {
    auto rect = command("GET", "/window/rect");
    return json::array({rect.value("x", -1), rect.value("y", -1)});
  };
  // Centred across the pointer; moved up from it so that the 520-point panel
  // ends at the bottom of the 800-point screen instead of leaving it.
  EXPECT_TRUE(page_answers(at, json::array({820, 280}))) << at();
  // A close request hides the panel; the program stays up.
  EXPECT_EQ(invoke("tessaronBridge.invoke('hide_window')"), (json{{"ok", nullptr}}));
  EXPECT_EQ(invoke("tessaronBridge.invoke('get_mouse_position')"), (json{{"ok", json::array({1000, 400})}}));
}

namespace {

// The process of the program the driver started, found by its window.
std::optional<pid_t> driven_program(XClient& x) {
  // Goes through the windows the window manager lists and compares the executable behind each
  // process id, so a window of another program is passed over. A window without an id, or a
  // process that has just ended, is skipped too. A panel that is hidden may not be listed, so
  // callers have to allow for none.
  for (auto window : x.property(DefaultRootWindow(x.get()), "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pids = x.property(window, "_NET_WM_PID", XA_CARDINAL);
    if (pids.empty()) continue;
    auto pid = static_cast<pid_t>(pids[0]);
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::path(TESSARON_PROGRAM)) return pid;
  }
  return std::nullopt;
}

// Signal 0 only asks whether the process exists. One that has ended still counts as alive until
// its parent has collected it.
bool alive(pid_t pid) { return kill(pid, 0) == 0; }

}  // namespace

TEST_F(Program, AKeyHeldByAnotherClientIsRefusedAndTheHeldShortcutStays) {
  // The grab needs a connection of its own, because the server refuses a key combination only when
  // a different client already holds it.
  XClient other(display_);
  ASSERT_NE(other.get(), nullptr);
  ASSERT_EQ(invoke("tessaronBridge.listen('shortcut', function () { window.presses = (window.presses || 0) + 1; })"
                   ".then(function () { return null; })"),
            (json{{"ok", nullptr}}));
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));

  // Another client holds Ctrl+Alt+K before the program asks for it.
  Window root = DefaultRootWindow(other.get());
  int keycode = XKeysymToKeycode(other.get(), XK_k);
  XGrabKey(other.get(), keycode, ControlMask | Mod1Mask, root, True, GrabModeAsync, GrabModeAsync);
  // Makes sure the server has the grab before the program asks for the same keys; otherwise the
  // program could get there first and the refusal would not occur.
  XSync(other.get(), False);
  EXPECT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'ALT+CONTROL+K'})"),
            (json{{"err", "Failed to register shortcut \"ALT+CONTROL+K\": <Control><Alt>k could not be grabbed (it "
                          "may be taken by another program)"}}));

  // The shortcut held before still summons the panel.
  other.press({XK_Control_L, XK_Shift_L, XK_v});
  EXPECT_TRUE(page_answers([] { return script("return window.presses || 0;"); }, 1));
  // Frees the combination on the server before the test goes on. The keys and modifiers must be
  // the same as in the grab.
  XUngrabKey(other.get(), keycode, ControlMask | Mod1Mask, root);
  XSync(other.get(), False);
  EXPECT_EQ(invoke("tessaronBridge.invoke('hide_window')"), (json{{"ok", nullptr}}));
}

TEST_F(Program, CloseAcceleratorAndCloseRequestHideThePanel) {
  XClient x(display_);
  ASSERT_NE(x.get(), nullptr);
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));
  // Found during the first summon, because the panel has to be shown before it can be looked up,
  // and kept for the second one.
  std::optional<Window> panel;
  pid_t pid = -1;
  auto summon = [&] {
    // Pressed once and outside the wait: the polling below only looks at the window and does not
    // send the keys again.
    x.press({XK_Control_L, XK_Shift_L, XK_v});
    return within(kPatience, [&] {
      if (!panel) {
        auto found = driven_program(x);
        if (found) {
          pid = *found;
          panel = x.client_titled(pid, "Tessaron");
        }
      }
      // Being visible is not enough. Ctrl+W goes to whichever window has the focus, so the panel
      // must also be the active one.
      return panel && x.viewable(*panel) && x.active(*panel);
    });
  };
  ASSERT_TRUE(summon()) << "the panel did not come up with the focus";

  // Out of the taskbar while a shortcut is held, in it without one.
  EXPECT_TRUE(within(kPatience, [&] { return x.has_state(*panel, "_NET_WM_STATE_SKIP_TASKBAR"); }));
  ASSERT_EQ(invoke("tessaronBridge.invoke('unregister_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(within(kPatience, [&] { return !x.has_state(*panel, "_NET_WM_STATE_SKIP_TASKBAR"); }));
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(within(kPatience, [&] { return x.has_state(*panel, "_NET_WM_STATE_SKIP_TASKBAR"); }));

  // The panel carries the program's icon (the toolkit leaves the 512-pixel
  // one out of the window property: it is over the toolkit's size limit).
  EXPECT_EQ(x.icon_sizes(*panel),
            (std::vector<std::pair<unsigned long, unsigned long>>{{32, 32}, {128, 128}, {256, 256}}));

  // Ctrl+W on the focused panel hides it; the program stays up.
  x.press({XK_Control_L, XK_w});
  EXPECT_TRUE(within(kPatience, [&] { return !x.viewable(*panel); }));
  // The process existing and the page answering are separate checks: together they show that the
  // window was hidden and not closed along with the program.
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(invoke("tessaronBridge.invoke('get_mouse_position')").contains("ok"), true);

  // So does a close request from the window manager.
  ASSERT_TRUE(summon());
  x.request_close(*panel);
  EXPECT_TRUE(within(kPatience, [&] { return !x.viewable(*panel); }));
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(invoke("tessaronBridge.invoke('get_mouse_position')").contains("ok"), true);
}

// The whole road of a paste: another application is in front, the shortcut
// summons the panel (remembering that application), and the item picked in
// the panel is written to the clipboard and pasted into it.
TEST_F(Program, APickedItemIsPastedIntoTheApplicationOfTheSummon) {
  if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto xdotool = [](const std::string& args) { return run_output("DISPLAY=" + display_ + " xdotool " + args + " 2>&1"); };
  // The peer's output goes to this file, which is the only way the test learns what the peer has
  // received.
  const fs::path out = home_ / "paste-target.out";
  pid_t peer = spawn_logged({TESSARON_X11_PEER, "paste-target", "PasteTarget"}, env_, out.string());
  ASSERT_GT(peer, 0);
  // Reads the whole file again on each round. The line break is part of the search, so a line
  // still being written is not taken for a finished one.
  auto printed = [&](const std::string& line) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      std::ifstream in(out);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(printed("ready"));
  // Both waits matter: the first holds until the peer's window exists, the second until it is
  // active. The peer must be in front when the shortcut is pressed, as that is the moment the
  // paste's target is remembered.
  xdotool("search --sync --class PasteTarget windowactivate --sync");

  ASSERT_EQ(invoke("tessaronBridge.listen('shortcut', function () { window.summons = (window.summons || 0) + 1; })"
                   ".then(function () { return null; })"),
            (json{{"ok", nullptr}}));
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));
  xdotool("key ctrl+shift+v");
  // The item may be picked only after the summon has reached the page, since the paste goes to the
  // application remembered by it.
  ASSERT_TRUE(page_answers([] { return script("return window.summons || 0;"); }, json(1)));

  EXPECT_EQ(invoke("tessaronBridge.invoke('select_clipboard_item', {copiedContent: {text: 'picked in the panel'}, "
                   "mode: 'text'})"),
            (json{{"ok", {{"fidelity", "plain"}, {"missingTypes", json::array()}}}}));
  EXPECT_TRUE(printed("pasted:picked in the panel"));
  // Reads the clipboard as a separate client, which checks its content independently of what the
  // peer printed.
  EXPECT_EQ(run_output("DISPLAY=" + display_ + " xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null"),
            "picked in the panel");
  EXPECT_EQ(invoke("tessaronBridge.invoke('hide_window')"), (json{{"ok", nullptr}}));
  end_process(peer);
}

// Runs last: it ends the driven program and starts one of its own.
TEST_F(Program, TrayQuitEndsTheProgramWithExitCodeZero) {
  XClient x(display_);
  ASSERT_NE(x.get(), nullptr);
  // Looked up before the session closes, because afterwards there is no window to find it by. It
  // may be none when the panel is hidden, and then there is no process id to wait on.
  auto driven = driven_program(x);
  session_.close();
  if (driven) {
    // The second copy uses the same home and bus, so the known first one has to be gone before it
    // starts.
    ASSERT_TRUE(within(kPatience, [&] { return !alive(*driven); }));
  }

  // Leak reports of the toolkit at exit are not this test's business.
  std::string asan = "detect_leaks=0";
  // Options already set are kept and this one goes last, where it overrides an earlier setting of
  // the same name: "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
  if (const char* set = std::getenv("ASAN_OPTIONS"); set != nullptr && *set != 0) asan = std::string(set) + ":" + asan;
  // The first of two entries of a name wins, so the inherited one goes.
  auto env = env_;
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("ASAN_OPTIONS="); });
  env.push_back("ASAN_OPTIONS=" + asan);
  // Started by the test itself and not by the driver, which makes it a direct child whose exit
  // code the test can collect.
  program_ = spawn_logged({TESSARON_PROGRAM}, env, (root_ / "tray-program.log").string());
  ASSERT_GT(program_, 0);

  BusClient bus(bus_);
  std::optional<StatusNotifierWatcher::Item> item;
  // The tray host still remembers items registered by the driven program. Comparing process ids
  // picks out the new program's item, and the wait covers the time before it registers.
  ASSERT_TRUE(within(kPatience, [&] {
    for (const auto& registered : watcher_.items())
      if (bus.pid_of(registered.sender) == program_) item = registered;
    return item.has_value();
  })) << "the tray icon never registered";

  std::string error;
  // The tray shows the program's icon, from the file written for it.
  GVariant* icon = bus.call(item->sender, item->path, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconName"), error);
  ASSERT_NE(icon, nullptr) << error;
  // The reply is a tuple holding a variant. Unpacking gives a reference of its own to the inner
  // value, so inner and outer are both released, after the text has been copied into the path.
  GVariant* icon_name = nullptr;
  g_variant_get(icon, "(v)", &icon_name);
  const fs::path icon_file = g_variant_get_string(icon_name, nullptr);
  g_variant_unref(icon_name);
  g_variant_unref(icon);
  // The icon is announced as a full file path rather than a theme name, so the tray host needs no
  // icon theme to find it.
  EXPECT_EQ(icon_file, home_ / "data/app.tessaron.desktop/icons/hicolor/128x128/apps/tessaron.png");
  EXPECT_TRUE(fs::is_regular_file(icon_file));

  GVariant* menu_path = bus.call(item->sender, item->path, "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), error);
  ASSERT_NE(menu_path, nullptr) << error;
  GVariant* boxed = nullptr;
  g_variant_get(menu_path, "(v)", &boxed);
  std::string path = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(menu_path);

  // Asks for the root entry 0, all levels below it (-1) and, through the empty list, all
  // properties. The reply is a revision followed by the root entry, whose third part holds its
  // children.
  GVariant* layout = bus.call(item->sender, path, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
  ASSERT_NE(layout, nullptr) << error;
  std::vector<std::pair<std::int32_t, std::string>> entries;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  // Each child is boxed in a variant and has to be unpacked before its id and properties can be
  // read. Every step returns a reference that is released at the end of the round.
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* wrapped = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(wrapped);
    std::int32_t id = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    properties = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    // Entries without a label, as separators usually are, are left out, so the count of two below
    // is of labelled entries only. The borrowed label is copied before its properties are
    // released.
    if (g_variant_lookup(properties, "label", "&s", &label)) entries.emplace_back(id, label);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(wrapped);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].second, "Show");
  EXPECT_EQ(entries[1].second, "Quit");

  // Sends the click with the id read from the layout, so the test doesn't depend on how the
  // program numbers its entries. The last two arguments are the event's data and a timestamp, both
  // without meaning here.
  GVariant* clicked = bus.call(item->sender, path, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", entries[1].first, "clicked", g_variant_new_int32(0), 0u), error);
  ASSERT_NE(clicked, nullptr) << error;
  g_variant_unref(clicked);

  int status = -1;
  // Without blocking, the call gives 0 while the program runs and its process id once it has
  // ended, so a program that stays up fails after the wait instead of hanging the test.
  EXPECT_TRUE(within(kPatience, [&] { return waitpid(program_, &status, WNOHANG) == program_; }))
      << "the program did not end";
  // The process has been collected and its id may be given to another one, so teardown must no
  // longer act on it.
  program_ = -1;
  // A program ended by a signal has no exit code, so this has to hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
