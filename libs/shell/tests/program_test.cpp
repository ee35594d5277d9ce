// The real program under a virtual display, driven through its embedded web
// view by WebKitWebDriver. The fixture starts Xvfb, a session bus, openbox
// and the driver, and ends each of them by its process id. Skipped only when
// Xvfb or WebKitWebDriver is not installed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Drives one live session of the program from start-up to shutdown, and the tests of a process
// share it. Suite set-up starts the display and the session bus first, because the display number
// and bus address they report go into the environment of the window manager, the driver and the
// program. Tests then send scripts and bridge calls to the page as JSON over HTTP and compare the
// replies. The state is static, so what one test leaves in the page or on disk is there for the
// next. Tear-down closes the session while the driver still runs, then ends the helpers in reverse
// order.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

bool on_path(const std::string& program) {
  // GLib returns a newly allocated path or null; g_free accepts both, so the answer is taken
  // before the string is released.
  gchar* found = g_find_program_in_path(program.c_str());
  bool ok = found != nullptr;
  g_free(found);
  return ok;
}

// Environment of the children: ours with the given variables replaced.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // An entry without an equals sign is taken whole as its name, because substr accepts npos as a
    // length.
    auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : set) replaced = replaced || key == name;
    if (!replaced) out.push_back(entry);
  }
  // The old entry was left out above, so a name appears once. With {"DISPLAY", ":5"}, an inherited
  // "DISPLAY=:0" is dropped and "DISPLAY=:5" is added; with both present a child could read the
  // stale one.
  for (const auto& [key, value] : set) out.push_back(key + "=" + value);
  return out;
}

// Starts a child without waiting for it and returns its process id, or -1 if it could not be
// started, a value end_process ignores. A keep_fd of zero or more reaches the child as descriptor
// 3, the number that the Xvfb and dbus-daemon arguments name.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd = -1,
            const std::string& log = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Append mode matters because several children write to the same log; without it they would
  // overwrite each other's lines.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in the order they were added, so standard error follows standard output into
  // the log only because this comes after the open.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  // Both arrays borrow the characters of argv and env, which must stay alive until the spawn call
  // returns. Each needs a closing null pointer.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends one process: SIGTERM, then SIGKILL after two seconds.
void end_process(pid_t pid) {
  // This guard is essential: kill with -1 would signal every process the user may signal, and with
  // 0 the test's own process group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    // A child that has ended stays a zombie until it is waited for, so the poll both detects the
    // end and reaps it.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait may block without a deadline.
  waitpid(pid, nullptr, 0);
}

// Reads one line from a pipe, giving up after the timeout.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = Clock::now() + timeout;
  // A blocking read would sit past the deadline if the child never wrote. The flag affects only
  // this read end, not the child's write end.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (Clock::now() < deadline) {
    char c;
    // Reading one byte at a time keeps anything after the newline in the pipe.
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (n == 0) {
      // End of file means that no write end is open any more, usually because the child died. A
      // line without its newline is dropped and counts as no answer.
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return std::nullopt;
}

// Runs the command through the shell and collects its standard output. The exit status is not
// reported, so callers judge by the text; a command that prints nothing gives an empty string.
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

// Binds to port 0, which the zeroed address holds, so the kernel picks an unused port, and
// getsockname reads the choice back. The socket is closed before returning so that the driver can
// bind the port itself.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// One HTTP/1.1 exchange with the driver on the loopback interface.
std::optional<json> http(int port, const std::string& method, const std::string& path, const json* body,
                         std::chrono::seconds timeout) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The limit applies to each send and receive, not to the exchange as a whole.
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection is normal while the driver is starting; set-up calls again until it gets
  // an answer.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  std::string payload = body != nullptr ? body->dump() : "";
  // Asking the driver to close the connection lets the receive loop below end at end of file,
  // without having to follow Content-Length.
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (body != nullptr)
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
  request += "\r\n" + payload;
  // Without MSG_NOSIGNAL, a connection closed by the driver would raise SIGPIPE and end the whole
  // test process.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  auto split = response.find("\r\n\r\n");
  if (split == std::string::npos) return std::nullopt;
  std::string head = response.substr(0, split);
  std::string content = response.substr(split + 4);
  // Header names are case-insensitive, so the head is lowered before the search; the content keeps
  // its case.
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("transfer-encoding: chunked") != std::string::npos) {
    std::string joined;
    std::size_t at = 0;
    while (at < content.size()) {
      auto eol = content.find("\r\n", at);
      if (eol == std::string::npos) break;
      // Each chunk is a hexadecimal size, a line break, the data and another line break. For
      // "5\r\nhello\r\n0\r\n\r\n", eol is 1, five characters are taken from position 3, and the
      // next chunk starts at 1 + 2 + 5 + 2 = 10, where size 0 ends the body.
      std::size_t size = std::stoul(content.substr(at, eol - at), nullptr, 16);
      if (size == 0) break;
      joined += content.substr(eol + 2, size);
      at = eol + 2 + size + 2;
    }
    content = joined;
  }
  try {
    // The status code is not examined. A driver error that arrives as JSON is returned like any
    // other answer, while content that does not parse looks the same as no answer.
    return json::parse(content);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// GoogleTest builds a new object for each test, so the shared session lives in static members.
// Suite set-up records trouble in skip_reason_ or setup_error_, and SetUp turns that into a skip
// or a failure of every test.
class Program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Any one of the five missing skips the suite; if several are missing, the last one is named.
    for (const char* tool : {"Xvfb", "WebKitWebDriver", "dbus-daemon", "openbox", "xprop"})
      if (!on_path(tool)) skip_reason_ = std::string(tool) + " is not installed";
    if (!skip_reason_.empty()) return;
    // Each test process has a home of its own, so tests may run in parallel.
    root_ = fs::path(TESSARON_ARTEFACT_DIR) / "program-test";
    home_ = root_ / ("home-" + std::to_string(getpid()));
    // Process ids get reused, so a home left by an earlier run may carry the same name.
    fs::remove_all(home_);
    fs::create_directories(home_ / "run");
    // The runtime directory has to be accessible to its owner alone, as the XDG rules for it
    // demand.
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::string log = (root_ / "processes.log").string();

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return fail("no pipe");
    // With -displayfd, Xvfb chooses a free display number and writes it to descriptor 3 once it is
    // ready, so reading that line also waits for the server.
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  environment({}), pipe_fds[1], log);
    // The parent must close its own write end, or a child that died early would not show as end of
    // file and the read would last the full ten seconds.
    close(pipe_fds[1]);
    auto display = read_line(pipe_fds[0], std::chrono::seconds(10));
    close(pipe_fds[0]);
    if (!display) return fail("Xvfb did not report its display");
    display_ = ":" + *display;

    if (pipe(pipe_fds) != 0) return fail("no pipe");
    // Without --nofork the daemon could move to another process, and dbus_ would no longer name
    // the one to end.
    dbus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, environment({}), pipe_fds[1], log);
    close(pipe_fds[1]);
    auto bus = read_line(pipe_fds[0], std::chrono::seconds(10));
    close(pipe_fds[0]);
    if (!bus) return fail("the session bus did not start");

    auto home = home_;
    // The driver passes this environment on to the program it launches. The HOME and XDG entries
    // keep its files below home_, and GDK_BACKEND keeps it on the virtual display even when the
    // tests run from a Wayland session.
    env_ = environment({{"DISPLAY", display_},
                        {"DBUS_SESSION_BUS_ADDRESS", *bus},
                        {"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_CACHE_HOME", (home / "cache").string()},
                        {"XDG_STATE_HOME", (home / "state").string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"XDG_RUNTIME_DIR", (home / "run").string()},
                        {"NO_AT_BRIDGE", "1"},
                        {"GDK_BACKEND", "x11"},
                        {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}});
    openbox_ = spawn({"openbox"}, env_, -1, log);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // A window manager sets this root property once it is in charge. Until then xprop prints no
    // window id.
    while (run_output("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") ==
           std::string::npos) {
      if (Clock::now() > deadline) return fail("openbox did not come up");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    port_ = free_port();
    driver_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port_)}, env_, -1, log);
    deadline = Clock::now() + std::chrono::seconds(10);
    // Any JSON answer will do here; only a failed exchange leads to another try.
    while (!http(port_, "GET", "/status", nullptr, std::chrono::seconds(2))) {
      if (Clock::now() > deadline) return fail("WebKitWebDriver did not answer");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    json capabilities = {{"capabilities",
                          {{"alwaysMatch",
                            {{"webkitgtk:browserOptions",
                              {{"binary", TESSARON_PROGRAM}, {"args", json::array({"--automation"})}}}}}}}};
    auto session = http(port_, "POST", "/session", &capabilities, std::chrono::seconds(30));
    // A refused session also comes back as JSON, so the id has to be checked as well as the
    // answer, and the message then carries the driver's own explanation.
    if (!session || !(*session)["value"].contains("sessionId")) return fail("no session: " + (session ? session->dump() : std::string("timeout")));
    session_ = (*session)["value"]["sessionId"].get<std::string>();
    json url = {{"url", "tessaron://localhost/index.html"}};
    command("POST", "/url", url);
  }

  static void TearDownTestSuite() {
    // This goes first because it needs the driver alive.
    if (!session_.empty()) http(port_, "DELETE", "/session/" + session_, nullptr, std::chrono::seconds(10));
    session_.clear();
    // The program ends with its session; one still running is ended by the
    // process id its window gives.
    if (!display_.empty()) {
      auto clients = run_output("DISPLAY=" + display_ + " xprop -root _NET_CLIENT_LIST 2>/dev/null");
      // Walks through the hexadecimal window ids in the list, each ending at a comma, space or
      // newline. Resuming two characters on steps past the "0x" just handled.
      for (auto at = clients.find("0x"); at != std::string::npos; at = clients.find("0x", at + 2)) {
        auto id = clients.substr(at, clients.find_first_of(", \n", at) - at);
        auto pid_text = run_output("DISPLAY=" + display_ + " xprop -id " + id + " _NET_WM_PID 2>/dev/null");
        auto eq = pid_text.find("= ");
        // A window that gives no process id has no "= " in the output.
        if (eq == std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str() + eq + 2));
        std::error_code error;
        // The executable behind the id is compared before killing, so a window of another program
        // is left alone. If the link cannot be read, the path is empty and does not match.
        if (pid > 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::path(TESSARON_PROGRAM))
          kill(pid, SIGKILL);
      }
    }
    // Xvfb comes last because the others may still be connected to it. An id of -1, for a helper
    // that was not started, is skipped by end_process.
    for (pid_t* pid : {&driver_, &openbox_, &dbus_, &xvfb_}) {
      end_process(*pid);
      *pid = -1;
    }
    std::error_code error;
    // Only this process's home goes; the log and the screenshot sit in root_ and remain for
    // inspection.
    if (!home_.empty()) fs::remove_all(home_, error);
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  // Returns nothing so that set-up can leave with "return fail(...)". Process ids stored by then
  // still let tear-down end what was started.
  static void fail(const std::string& text) { setup_error_ = text; }

  // Sends one command within the session and returns the "value" of the answer. A GET goes without
  // a body, other methods send at least an empty object. Failures come back as JSON too, so a
  // comparison fails and prints the reason.
  static json command(const std::string& method, const std::string& path, const json& body = json::object()) {
    auto answer = http(port_, method, "/session/" + session_ + path, method == "GET" ? nullptr : &body,
                       std::chrono::seconds(20));
    return answer ? (*answer)["value"] : json("no answer from the driver");
  }

  // The source is a function body, so it must use return to hand a value back.
  static json script(const std::string& source) {
    return command("POST", "/execute/sync", {{"script", source}, {"args", json::array()}});
  }

  // {ok: reply} or {err: rejection} of one call through the page's bridge.
  static json invoke(const std::string& call) {
    // The driver adds a callback as the last argument, and the script settles by calling it. The
    // call is pasted after "return", so it must be a single expression; starting inside a then
    // turns a synchronous throw into a rejection as well. An undefined result becomes null, so
    // success still has an "ok" key.
    std::string source = "var done = arguments[arguments.length - 1]; Promise.resolve().then(function () { return " +
                         call + "; }).then(function (v) { done({ok: v === undefined ? null : v}); }, "
                         "function (e) { done({err: e}); });";
    return command("POST", "/execute/async", {{"script", source}, {"args", json::array()}});
  }

  static inline std::string skip_reason_;
  static inline std::string setup_error_;
  static inline fs::path root_;
  static inline fs::path home_;
  static inline std::string display_;
  static inline std::vector<std::string> env_;
  static inline pid_t xvfb_ = -1, dbus_ = -1, openbox_ = -1, driver_ = -1;
  static inline int port_ = 0;
  static inline std::string session_;
};

TEST_F(Program, LoadsTheInterfaceFromTheEmbeddedTable) {
  EXPECT_EQ(command("GET", "/title"), "Tessaron");
  EXPECT_EQ(command("GET", "/url"), "tessaron://localhost/index.html");
  // The start-up theme script ran under the policy.
  auto theme = script("return document.documentElement.getAttribute('data-theme');");
  // Which of the two is set may depend on the desktop's preference, so both pass.
  EXPECT_TRUE(theme == "light" || theme == "dark") << theme;
  EXPECT_EQ(script("return document.getElementById('root').childNodes.length;"), 0);
  EXPECT_EQ(script("return [window.innerWidth, window.innerHeight];"), json::array({360, 520}));
  // A route of the interface answers the entry document too.
  auto routed = invoke("fetch('/settings/').then(function (r) { return r.text(); })");
  EXPECT_NE(routed["ok"].get<std::string>().find("<div id=\"root\"></div>"), std::string::npos) << routed;
}

TEST_F(Program, RefusesInjectedInlineScriptsAndOtherOrigins) {
  // An inline script that is allowed runs during appendChild, so the check straight after it is
  // conclusive.
  auto injected = script(
      "var s = document.createElement('script'); s.textContent = 'window.injected = 1;';"
      "document.head.appendChild(s); return window.injected === undefined;");
  EXPECT_EQ(injected, true);
  // The half second gives the navigation time to happen. Had it gone through, this page and its
  // pending callback would be gone and no "ok" would arrive.
  auto stayed = invoke(
      "new Promise(function (resolve) { location.href = 'https://example.org/'; setTimeout(function () { "
      "resolve(location.href); }, 500); })");
  EXPECT_EQ(stayed, (json{{"ok", "tessaron://localhost/index.html"}}));
}

TEST_F(Program, AnswersCommandsThroughTheChannel) {
  // The parentheses around the expected value are needed because the macro would otherwise split
  // it at the comma inside the braces.
  EXPECT_EQ(invoke("tessaronBridge.invoke('is_auto_update_supported')"), (json{{"ok", true}}));
  EXPECT_EQ(invoke("tessaronBridge.invoke('wm_summon')"), (json{{"err", "Command wm_summon not allowed by ACL"}}));
  EXPECT_EQ(invoke("tessaronBridge.invoke('plugin:event|emit', {event: 'shortcut', payload: {}})"),
            (json{{"err", "Command plugin:event|emit not allowed by ACL"}}));
  // The version is written out, so this line must change together with the program's.
  EXPECT_EQ(invoke("tessaronBridge.invoke('plugin:app|version')"), (json{{"ok", "0.0.27"}}));
  // Listening answers an unlisten function that the shell accepts.
  EXPECT_EQ(invoke("tessaronBridge.listen('shortcut', function () {}).then(function (stop) { return stop(); })"),
            (json{{"ok", nullptr}}));
}

TEST_F(Program, FileCommandsKeepToTheirScopes) {
  auto made = invoke("tessaronBridge.invoke('plugin:fs|mkdir', {path: 'clipboard/copies/item1', options: {baseDir: "
                     "'AppData', recursive: true}})");
  EXPECT_EQ(made, (json{{"ok", nullptr}}));
  // The bytes travel as the raw body, so path and options go in headers, the path URL-encoded. The
  // folder made above must exist first, and the read below expects the same two bytes.
  auto written = invoke(
      "tessaronBridge.invoke('plugin:fs|write_file', new Uint8Array([104, 105]), {headers: {path: "
      "encodeURIComponent('clipboard/copies/item1/asset1'), options: JSON.stringify({baseDir: 'AppData'})}})");
  EXPECT_EQ(written, (json{{"ok", nullptr}}));
  // Array.from turns the reply into a plain array, which reaches the test as a JSON array.
  auto read = invoke(
      "tessaronBridge.invoke('plugin:fs|read_file', {path: 'clipboard/copies/item1/asset1', options: {baseDir: "
      "'AppData'}}).then(function (b) { return Array.from(b); })");
  EXPECT_EQ(read, (json{{"ok", {104, 105}}}));
  auto outside = invoke(
      "tessaronBridge.invoke('plugin:fs|write_file', new Uint8Array([1]), {headers: {path: "
      "encodeURIComponent('drag-out/x'), options: JSON.stringify({baseDir: 'AppCache'})}})");
  // Stops here on an unexpected success, since the next line reads the rejection as a string.
  ASSERT_TRUE(outside.contains("err")) << outside;
  EXPECT_TRUE(outside["err"].get<std::string>().starts_with("forbidden path")) << outside;
  // The asset protocol serves images below the clipboard folder, and only there.
  const std::string png =
      "[137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,1,0,0,0,1,8,6,0,0,0,31,21,196,137,0,0,0,13,73,68,65,84,"
      "120,156,99,248,207,192,240,31,0,5,0,1,255,137,153,61,29,0,0,0,0,73,69,78,68,174,66,96,130]";
  // Builds a page expression that resolves the file's path, turns it into an asset URL and loads
  // it as an image. It yields the image's width, or -1 if loading fails, so a refusal is an
  // ordinary value and not a rejection.
  auto load = [&](const std::string& dir, const std::string& file) {
    return "tessaronBridge.invoke('plugin:path|resolve_directory', {directory: '" + dir + "', path: '" + file +
           "'}).then(function (p) { return new Promise(function (resolve) { var img = new Image(); "
           "img.onload = function () { resolve(img.naturalWidth); }; img.onerror = function () { resolve(-1); }; "
           "img.src = tessaronBridge.convertFileSrc(p); }); })";
  };
  // Here the bytes are a field of the JSON payload, the other form write_file takes besides the
  // raw body used above.
  auto image = invoke("tessaronBridge.invoke('plugin:fs|write_file', {path: 'clipboard/copies/item1/image', data: " + png +
                      ", options: {baseDir: 'AppData'}}).then(function () { return " +
                      load("AppData", "clipboard/copies/item1/image") + "; })");
  EXPECT_EQ(image, (json{{"ok", 1}}));
  std::ofstream(home_ / "outside.png", std::ios::binary) << "not served";
  EXPECT_EQ(invoke(load("Home", "outside.png")), (json{{"ok", -1}}));
  auto refused = invoke("tessaronBridge.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'})");
  EXPECT_EQ(refused, (json{{"err", "Not allowed to open url file:///etc/passwd"}}));
}

TEST_F(Program, ShowsTheWindowForAScreenshot) {
  // Gives the window a moment to be drawn before the picture is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto shot = root_ / "tessaron-window.png";
  // The picture's name is the same in every run, so an old one would satisfy the existence check
  // below.
  fs::remove(shot);
  int status = std::system(("DISPLAY=" + display_ + " import -window root " + shot.string() + " 2>/dev/null").c_str());
  if (status != 0) {
    // Without ImageMagick, the driver's picture of the view.
    auto picture = command("GET", "/screenshot");
    ASSERT_TRUE(picture.is_string());
    gsize length = 0;
    // The decoded buffer belongs to the caller and is released once written; length gives its
    // size, as the data may contain zero bytes.
    guchar* bytes = g_base64_decode(picture.get<std::string>().c_str(), &length);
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
  // Returns at the first match, so it shows that the value was reached, not that it stays. Needed
  // because key presses and window moves take effect some time after the command that causes them.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (read() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST_F(Program, ShortcutSummonsThePanelAtTheCursor) {
  // xdotool is needed by this test alone, so its absence does not skip the suite.
  if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto xdotool = [](const std::string& args) { return run_output("DISPLAY=" + display_ + " xdotool " + args + " 2>&1"); };
  // The listener keeps each payload as JSON text in a page global that later scripts can read. The
  // chain ends in null because listen resolves to a function, which cannot be sent back as JSON.
  ASSERT_EQ(invoke("tessaronBridge.listen('shortcut', function (e) { window.shortcuts = (window.shortcuts || [])"
                   ".concat([JSON.stringify(e.payload)]); }).then(function () { return null; })"),
            (json{{"ok", nullptr}}));
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'CONTROL+SHIFT+V'})"), (json{{"ok", nullptr}}));
  // The same keys in another order keep the shortcut working.
  ASSERT_EQ(invoke("tessaronBridge.invoke('register_shortcut', {shortcut: 'SHIFT+CONTROL+V'})"), (json{{"ok", nullptr}}));
  xdotool("mousemove 1000 400");
  xdotool("key ctrl+shift+v");
  // Exactly one entry is expected: registering the shortcut twice must not deliver one key press
  // twice.
  EXPECT_TRUE(page_answers([] { return script("return window.shortcuts || [];"); }, json::array({"{}"})));
  auto at = [&] {
    auto rect = command("GET", "/window/rect");
    return json::array({rect.value("x", -1), rect.value("y", -1)});
  };
  // The panel is centred on the cursor across and starts at its height: 1000 - 360 / 2 = 820, with
  // the width of 360 that the first test checks, and 400 unchanged.
  EXPECT_TRUE(page_answers(at, json::array({820, 400}))) << at();
  // A close request hides the panel; the program stays up.
  EXPECT_EQ(invoke("tessaronBridge.invoke('hide_window')"), (json{{"ok", nullptr}}));
  // The pointer is still where mousemove put it, and the answer also shows that the program runs
  // on after hiding.
  EXPECT_EQ(invoke("tessaronBridge.invoke('get_mouse_position')"), (json{{"ok", json::array({1000, 400})}}));
}
