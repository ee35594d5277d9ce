// tessaron-invoke: the application core as start-up builds it, minus the
// window and web view, on the in-memory platform fakes.
//
// Reads one JSON object per line on standard input:
//   {"id": any, "cmd": name, "args": object}
// and writes one JSON line per answer:
//   {"id": ..., "ok": reply} | {"id": ..., "okBytes": base64} | {"id": ..., "err": rejection}
// and one per event: {"event": name, "payload": ...}.
// Calls come from window "main" in the local context and pass the permission
// check first. Verbs named "fake:..." drive the platform fakes (README.md).
// At the end of input it waits for the pending answers and exits 0.
//
// The pasteboard and the frontmost application are fakes scripted with
// fake verbs; with --x11 the real X11 backends of $DISPLAY are used instead.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tessaron/items_service/items_service.hpp"
#include "tessaron/items_service/testing/poller_reads.hpp"
#include "tessaron/program/wiring.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/platform/fake/counting_pasteboard.hpp"
#include "tessaron/platform/fake/keystrokes.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/fake/workspace.hpp"
#include "tessaron/text/base64.hpp"
#include "tessaron/text/utf.hpp"
#include "tessaron/platform/fake/restart.hpp"
#include "tessaron/desktop/desktop.hpp"
#include "tessaron/desktop/fake_desktop.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/platform/fake/desktop.hpp"
#include "tessaron/platform/fake/vault.hpp"

namespace {

using nlohmann::json;
using namespace tessaron;

// The next line of `in` without its line feed, false at the end of input. A
// line longer than the command limit is read to its end and dropped, with
// `too_long` set, so one huge line never sits whole in memory.
bool read_line(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  std::array<char, 64 * 1024> chunk{};
  const auto keep = [&](std::streamsize count) {
    if (count > 0) any = true;
    if (too_long) return;
    if (line.size() + static_cast<std::size_t>(count) > tessaron::json::kMaxMessageBytes) {
      too_long = true;
      line = std::string();
      return;
    }
    line.append(chunk.data(), static_cast<std::size_t>(count));
  };
  for (;;) {
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::streamsize count = in.gcount();
    if (in.bad()) return false;
    if (in.eof()) {
      keep(count);
      return any;
    }
    if (in.fail()) {  // the chunk is full and the line goes on
      in.clear();
      keep(count);
      continue;
    }
    keep(count - 1);  // without its line feed
    return true;
  }
}

// Answers and events keep the key order their writers chose.
using tessaron::json::dump;

// The reply's bytes as standard Base64.
std::string base64(const std::vector<std::uint8_t>& data) {
  return text::base64_encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Standard output, one whole line at a time.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::cout << text << '\n' << std::flush;
  }
  void answer(const json& id, std::string_view key, const std::string& value) {
    line(fmt::format("{{\"id\":{},\"{}\":{}}}", dump(id), key, value));
  }

 private:
  std::mutex mutex_;
};

class EventLines final : public platform::EventSink {
 public:
  explicit EventLines(Output& out) : out_(out) {}
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    out_.line(fmt::format("{{\"event\":{},\"payload\":{}}}", dump(json(name)), dump(payload)));
    std::lock_guard lock(mutex_);
    ++counts_[std::string(name)];
    changed_.notify_all();
    return {};
  }
  // Waits until `count` events of this name have been sent in all; the
  // number sent when the wait ended.
  long wait_for(const std::string& name, long count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return counts_[name] >= count; });
    return counts_[name];
  }

 private:
  Output& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, long> counts_;
};

// Counts calls whose answer has not been written yet.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  long count_ = 0;
};

class Tool {
 public:
  Tool() : events_(out_), restarter_([this] { on_restart(); }) {}

  int run(bool x11) {
    if (x11) {
#ifdef TESSARON_INVOKE_X11
      auto backends = program::open_x11_backends();
      if (!backends) {
        std::fprintf(stderr, "The X11 backends are unavailable: %s\n", backends.error().c_str());
        return 1;
      }
      backends_ = std::move(*backends);
#else
      std::fprintf(stderr, "This build has no X11 backends\n");
      return 1;
#endif
    } else {
      fakes_in_use_ = true;
    }
    // Every reading of the change count is counted (fake:wait_pasteboard_reads).
    pasteboard_ = std::make_shared<platform::fake::CountingPasteboard>(backends_.pasteboard);
    backends_.pasteboard = pasteboard_;
    app::paths::Resolver log_paths(app::paths::process_env(), std::string(build_config::kApplicationIdentifier));
    if (auto logging = app::init_logging(log_paths, platform::log::Console::standard_error); !logging)
      platform::log::logger("tessaron")->warn("Logging to the console only: {}", logging.error());

    auto core = build_core();
    if (!core) {
      std::fprintf(stderr, "The application context could not be created: %s\n", core.error().c_str());
      return 101;
    }
    core_ = std::move(*core);
    loop_.set_handler(&core_->run_loop());
    loop_.start();
    auto setup = on_main([this] { return core_->setup(); });
    if (!setup || !*setup) {
      auto text = tessaron::app::setup_failure_message(setup ? setup->error() : "the main loop ended");
      platform::log::logger("tessaron")->error("{}", text);
      std::fprintf(stderr, "%s\n", text.c_str());
      finish();
      return 1;
    }
    watch_store_reads();

    std::optional<int> exit_code;
    std::string line;
    bool too_long = false;
    while (!exit_code && read_line(std::cin, line, too_long)) {
      if (too_long) {
        answer_in_order(nullptr, "err",
                        dump(json(fmt::format("invalid request: message larger than {} bytes", tessaron::json::kMaxMessageBytes))));
        continue;
      }
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      exit_code = handle_line(line);
    }
    release_store();  // item commands still pending may wait for it
    pending_.wait();
    finish();
    return exit_code.value_or(0);
  }

 private:
  using Core = app::Core;

  std::expected<std::unique_ptr<Core>, std::string> build_core() {
    auto core = Core::create({.platform = {loop_, events_, restarter_},
                              .env = app::paths::process_env(),
                              .open_clipboard = {}});
    // The bridge listens on a free port of the system's choosing, so that
    // runs side by side (and a running program) never meet (fake:bridge).
    auto bridge = extension_bridge::shipped_settings();
    bridge.port = 0;
    if (core)
      installed_ = program::install_subsystems(
          **core, backends_, desktop::services_over(desktop_, backends_.workspace.get()), keyring_, bridge);
    return core;
  }

  template <class F>
  auto on_main(F f) -> std::optional<decltype(f())> {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto future = task->get_future();
    loop_.post([task] { (*task)(); });
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // the loop ended before the job ran
    }
  }

  // An answer written by the reader itself, after every call read before it
  // has been handed on (so answers keep the order of the lines for inline
  // commands).
  void answer_in_order(const json& id, std::string_view key, const std::string& value) {
    on_main([] { return true; });  // returns at once when the loop has ended
    out_.answer(id, key, value);
  }

  // Returns an exit code when the loop was asked to end and let it.
  std::optional<int> handle_line(const std::string& line) {
    auto parsed = tessaron::json::parse_message(line);
    if (!parsed) {
      answer_in_order(nullptr, "err", dump(json(fmt::format("invalid request: {}", parsed.error()))));
      return std::nullopt;
    }
    json request = std::move(*parsed);
    json id = request.is_object() ? request.value("id", json(nullptr)) : json(nullptr);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      answer_in_order(id, "err", dump(json("invalid request: expected an object with a text \"cmd\"")));
      return std::nullopt;
    }
    json args = request.value("args", json::object());
    if (!args.is_object()) {
      answer_in_order(id, "err", dump(json("invalid request: \"args\" must be an object")));
      return std::nullopt;
    }
    auto command = request["cmd"].get<std::string>();
    if (command.starts_with("fake:")) return fake_verb(id, command, args);

    pending_.add();
    tessaron::app::Invocation invocation{command, std::move(args), "main",
                                     tessaron::app::Responder([this, id](tessaron::app::Answer answer) {
                                       write_answer(id, answer);
                                       pending_.done();
                                     })};
    loop_.post([this, invocation = std::move(invocation)]() mutable {
      core_->invoke(std::move(invocation), tessaron::app::acl::Origin::local);
    });
    return std::nullopt;
  }

  void write_answer(const json& id, const tessaron::app::Answer& answer) {
    using Kind = tessaron::app::Answer::Kind;
    switch (answer.kind) {
      case Kind::reply: out_.answer(id, "ok", dump(answer.value)); break;
      // Read back and written as every other answer is.
      case Kind::reply_text: out_.answer(id, "ok", dump(answer.reply_value())); break;
      case Kind::bytes: out_.answer(id, "okBytes", dump(json(base64(answer.bytes)))); break;
      case Kind::rejection: out_.answer(id, "err", dump(answer.value)); break;
      case Kind::none: break;  // no answer will come (restart)
    }
  }

  std::optional<int> fake_verb(const json& id, const std::string& verb, const json& args) {
    try {
      if (verb == "fake:request_exit") {
        std::optional<int> code;
        if (args.contains("code") && !args["code"].is_null()) code = args["code"].get<int>();
        bool exits = loop_.request_exit_and_wait(code).get();
        json reply = {{"exit", exits}};
        out_.answer(id, "ok", dump(reply));
        if (exits) return code.value_or(0);
        return std::nullopt;
      }
      if (verb == "fake:close_window") {
        auto label = args.value("label", std::string("main"));
        bool prevented = loop_.close_window(label).get();
        out_.answer(id, "ok", dump(json{{"prevented", prevented}}));
        return std::nullopt;
      }
      if (verb == "fake:wait") {
        // Every call before this one has answered (task commands included).
        pending_.wait();
        answer_in_order(id, "ok", "null");
        return std::nullopt;
      }
      if (verb == "fake:reopen") {
        loop_.reopen();
        answer_in_order(id, "ok", "null");
        return std::nullopt;
      }
      if (desktop_verb(id, verb, args)) return std::nullopt;
      if (items_verb(id, verb, args)) return std::nullopt;
      if (clipboard_verb(id, verb, args)) return std::nullopt;
      answer_in_order(id, "err", dump(json(fmt::format("Unknown fake verb {}", verb))));
    } catch (const std::future_error&) {
      out_.answer(id, "err", dump(json("The main loop has ended")));
    } catch (const json::exception& e) {
      out_.answer(id, "err", dump(json(fmt::format("invalid args for {}: {}", verb, e.what()))));
    }
    return std::nullopt;
  }

  // The verbs of the fake pasteboard and frontmost application; false for
  // another verb.
  bool clipboard_verb(const json& id, const std::string& verb, const json& args) {
    if (verb == "fake:wait_event") {
      auto name = args.at("name").get<std::string>();
      long count = args.value("count", 1L);
      auto timeout = std::chrono::milliseconds(args.value("timeoutMs", 5000L));
      long sent = events_.wait_for(name, count, timeout);
      answer_in_order(id, "ok", dump(json{{"count", sent}}));
      return true;
    }
    if (verb == "fake:wait_pasteboard_reads") {
      long count = args.value("count", 1L);
      auto timeout = std::chrono::milliseconds(args.value("timeoutMs", 5000L));
      answer_in_order(id, "ok", dump(json{{"count", pasteboard_->wait_for(count, timeout)}}));
      return true;
    }
    if (verb == "fake:bridge") {
      // The browser-extension bridge of the current core: its port once it
      // listens (null when it could not), and the Origin it accepts.
      auto port = installed_.bridge ? installed_.bridge->wait_listening(std::chrono::seconds(5)) : std::nullopt;
      json reply = {{"port", port ? json(*port) : json(nullptr)},
                    {"origin", std::string(build_config::kExtensionOrigin)}};
      answer_in_order(id, "ok", dump(reply));
      return true;
    }
    if (verb == "fake:sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0L)));
      answer_in_order(id, "ok", "null");
      return true;
    }
    if (verb == "fake:set_paste_target") {
      // What a shortcut summon remembers, and the paste-on-select setting.
      auto inner = core_->handle()->state().get<app::state::AppState>()->inner()->lock();
      if (!inner) {
        answer_in_order(id, "err", dump(json("The shared state is poisoned")));
        return true;
      }
      const json& target = args.at("bundleId");
      (*inner)->paste_target_bundle_id =
          target.is_null() ? std::nullopt : std::optional<std::string>(target.get<std::string>());
      if (args.contains("pasteOnSelect")) (*inner)->paste_on_select = args["pasteOnSelect"].get<bool>();
      answer_in_order(id, "ok", "null");
      return true;
    }
    if (verb == "fake:pasteboard") {
      json items = json::array();
      for (const platform::fake::Item& item : fake_pasteboard_->contents()) {
        json representations = json::array();
        for (const auto& r : item.representations) {
          json entry = {{"type", r.type}};
          if (r.bytes && text::is_valid_utf8(*r.bytes)) entry["text"] = *r.bytes;
          else if (r.bytes) entry["base64"] = text::base64_encode(*r.bytes);
          representations.push_back(std::move(entry));
        }
        items.push_back({{"representations", std::move(representations)}});
      }
      answer_in_order(id, "ok", dump(json{{"changeCount", fake_pasteboard_->change_count()}, {"items", items}}));
      return true;
    }
    if (verb == "fake:keystrokes") {
      if (args.contains("access")) fake_keystrokes_->set_access(args["access"].get<bool>());
      if (args.contains("broken")) fake_keystrokes_->set_broken(args["broken"].get<bool>());
      if (args.contains("bringsFront")) fake_workspace_->set_activation_brings_front(args["bringsFront"].get<bool>());
      answer_in_order(id, "ok",
                      dump(json{{"chords", fake_keystrokes_->chords()},
                                {"accessRequests", fake_keystrokes_->access_requests()},
                                {"activations", fake_workspace_->activations()}}));
      return true;
    }
    const bool pasteboard_verb = verb == "fake:set_pasteboard" || verb == "fake:clear_pasteboard" ||
                                 verb == "fake:set_change_count";
    const bool workspace_verb = verb == "fake:set_frontmost" || verb == "fake:set_application";
    if (!pasteboard_verb && !workspace_verb) return false;
    if (!fakes_in_use_) {
      answer_in_order(id, "err", dump(json("The fake pasteboard and workspace are not in use (--x11)")));
      return true;
    }
    if (verb == "fake:set_pasteboard") {
      std::vector<platform::fake::Item> items;
      for (const json& item : args.at("items")) {
        platform::fake::Item fake;
        for (const json& rep : item.at("representations")) {
          platform::fake::Representation r{rep.at("type").get<std::string>(), std::nullopt};
          if (rep.contains("text")) r.bytes = rep["text"].get<std::string>();
          if (rep.contains("base64")) {
            auto bytes = text::base64_decode(rep["base64"].get<std::string>());
            if (!bytes) throw json::type_error::create(302, "base64 is not valid Base64", nullptr);
            r.bytes = std::move(*bytes);
          }
          fake.representations.push_back(std::move(r));
        }
        items.push_back(std::move(fake));
      }
      fake_pasteboard_->set_items(std::move(items));
    } else if (verb == "fake:clear_pasteboard") {
      fake_pasteboard_->clear();
    } else if (verb == "fake:set_change_count") {
      fake_pasteboard_->set_change_count(args.at("count").get<std::int64_t>());
    } else if (verb == "fake:set_frontmost") {
      const json& pid = args.at("pid");
      fake_workspace_->set_frontmost(pid.is_null() ? std::nullopt : std::optional<std::int64_t>(pid.get<std::int64_t>()));
    } else {
      platform::ApplicationInfo info;
      auto text_of = [&](const char* key) -> std::optional<std::string> {
        if (!args.contains(key) || args[key].is_null()) return std::nullopt;
        return args[key].get<std::string>();
      };
      info.bundle_id = text_of("bundleId");
      info.name = text_of("name");
      if (auto icon = text_of("iconBase64")) info.icon_png = text::base64_decode(*icon);
      fake_workspace_->set_application(args.at("pid").get<std::int64_t>(), std::move(info));
    }
    answer_in_order(id, "ok", dump(json{{"changeCount", fake_pasteboard_->change_count()}}));
    return true;
  }

  // --- The items service: the change poller's readings and the store's lock.

  // Counts the readings of the current core's change poller from here on.
  void watch_store_reads() {
    auto items = core_->handle()->state().try_get<items_service::LocalItems>();
    if (!items) return;
    if (auto guard = items->store()->lock()) store_reads_.watch(**guard);
  }

  void unwatch_store_reads() {
    auto items = core_->handle()->state().try_get<items_service::LocalItems>();
    if (!items) return;
    if (auto guard = items->store()->lock()) items_service::testing::PollerReads::stop(**guard);
  }

  void release_store() {
    held_store_.reset();
    held_store_owner_.reset();
  }

  // The verbs of the items service; false for another verb.
  bool items_verb(const json& id, const std::string& verb, const json& args) {
    if (verb == "fake:wait_store_reads") {
      long count = args.value("count", 1L);
      auto timeout = std::chrono::milliseconds(args.value("timeoutMs", 5000L));
      answer_in_order(id, "ok", dump(json{{"count", store_reads_.wait_for(count, timeout)}}));
      return true;
    }
    if (verb != "fake:hold_store") return false;
    if (!args.at("held").get<bool>()) {
      release_store();
      answer_in_order(id, "ok", "null");
      return true;
    }
    auto items = core_->handle()->state().try_get<items_service::LocalItems>();
    if (!items) {
      answer_in_order(id, "err", dump(json(std::string(items_service::kUnavailable))));
      return true;
    }
    if (!held_store_) {
      auto owner = items->store();
      auto guard = owner->lock();
      if (!guard) {
        answer_in_order(id, "err", dump(json(std::string(items_service::kUnavailable))));
        return true;
      }
      held_store_.emplace(std::move(*guard));
      held_store_owner_ = std::move(owner);
    }
    answer_in_order(id, "ok", "null");
    return true;
  }

  // --- The desktop fakes: the panel, pointer, tray, application menu,
  // taskbar presence, launch at login and the hot-key service.
  platform::fake::Desktop desktop_;

  // The verbs of the desktop fakes; false for another verb.
  bool desktop_verb(const json& id, const std::string& verb, const json& args) {
    if (verb == "fake:press_shortcut") {
      auto text = args.at("shortcut").get<std::string>();
      auto pressed = on_main([this, text] { return desktop_.hotkeys.press(text); });
      answer_in_order(id, "ok", dump(json{{"pressed", pressed.value_or(false)}}));
    } else if (verb == "fake:take_shortcut") {
      auto hotkey = platform::parse_hotkey(args.at("shortcut").get<std::string>());
      if (!hotkey) {
        answer_in_order(id, "err", dump(json(hotkey.error())));
        return true;
      }
      desktop_.hotkeys.take_elsewhere(*hotkey);
      answer_in_order(id, "ok", "null");
    } else if (verb == "fake:pointer") {
      if (args.contains("x") && args.contains("y"))
        desktop_.pointer.set(platform::PointerPosition{args["x"].get<std::int32_t>(), args["y"].get<std::int32_t>()});
      else
        desktop_.pointer.set(std::nullopt);
      answer_in_order(id, "ok", "null");
    } else if (verb == "fake:panel") {
      if (args.contains("exists")) desktop_.panel.set_exists(args["exists"].get<bool>());
      if (args.contains("physicalWidth"))
        desktop_.panel.set_width(args["physicalWidth"].get<std::uint32_t>(), args.value("scale", 1.0));
      if (args.contains("waitVisible")) {
        // Window work of the tray, menu and shortcut runs on threads of its own.
        bool wanted = args["waitVisible"].get<bool>();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (desktop_.panel.visible() != wanted && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      answer_in_order(id, "ok", dump(panel_state()));
    } else if (verb == "fake:tray" || verb == "fake:menu") {
      auto entry = args.at("id").get<std::string>();
      if (verb == "fake:menu" && args.contains("keyWindow")) {
        using Key = platform::ApplicationMenu::KeyWindow;
        auto key = args["keyWindow"].get<std::string>();
        desktop_.menu.set_key_window(key == "none" ? Key::none : key == "other" ? Key::other : Key::panel);
      }
      bool tray = verb == "fake:tray";
      auto chosen = on_main([this, tray, entry] {
        return tray ? desktop_.tray.choose(entry) : desktop_.menu.choose(entry);
      });
      nlohmann::ordered_json reply = {{"chosen", chosen.value_or(false)}};
      if (!tray) reply["closedOther"] = desktop_.menu.closed_other();
      out_.answer(id, "ok", dump(reply));
    } else if (verb == "fake:screen") {
      screen_verb(id, args);
    } else if (verb == "fake:save_dialog") {
      if (args.contains("choose")) desktop_.save_dialog.choose(args["choose"].get<std::string>());
      if (args.value("cancel", false)) desktop_.save_dialog.cancel();
      if (args.contains("fail")) desktop_.save_dialog.fail_with(args["fail"].get<std::string>());
      json shown = json::array();
      for (const auto& filter : desktop_.save_dialog.shown())
        shown.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
      answer_in_order(id, "ok", dump(json{{"shown", shown}}));
    } else if (verb == "fake:drag") {
      drag_verb(id, args);
    } else if (verb == "fake:capture_open") {
      bool open = args.at("open").get<bool>();
      on_main([this, open] {
        desktop::set_capture_open(*core_->handle(), open);
        return true;
      });
      answer_in_order(id, "ok", "null");
    } else {
      return false;
    }
    return true;
  }

  // The screen's picture (one colour all over), its failure and the access
  // the session grants; answers how often a picture and access were asked for.
  void screen_verb(const json& id, const json& args) {
    auto& screen = desktop_.screen;
    if (args.contains("access")) {
      using Access = platform::ScreenCapture::Access;
      auto access = args["access"].get<std::string>();
      if (access != "granted" && access != "denied" && access != "no_service")
        throw json::type_error::create(302, "access is granted, denied or no_service", nullptr);
      screen.set_access(access == "granted" ? Access::granted : access == "denied" ? Access::denied : Access::no_service);
    }
    if (args.contains("width")) {
      auto width = args.at("width").get<std::uint32_t>();
      auto height = args.at("height").get<std::uint32_t>();
      auto rgb = args.value("rgb", std::array<std::uint8_t, 3>{0, 0, 0});
      platform::OverlayRect bounds{0, 0, static_cast<double>(width), static_cast<double>(height)};
      if (args.contains("bounds")) {
        const json& b = args["bounds"];
        bounds = {b.at("x").get<double>(), b.at("y").get<double>(), b.at("width").get<double>(),
                  b.at("height").get<double>()};
      }
      screen.set_picture(platform::fake::ScreenCapture::solid(width, height, rgb[0], rgb[1], rgb[2], bounds));
    }
    if (args.contains("fail")) screen.fail_with(args["fail"].get<std::string>());
    answer_in_order(id, "ok", dump(json{{"captures", screen.captures()}, {"accessRequests", screen.access_requests()}}));
  }

  // How the next drags start, the end of the oldest started drag, and every
  // drag begun so far with what it carried.
  void drag_verb(const json& id, const json& args) {
    auto& drag = desktop_.drag;
    using Start = platform::fake::DragSource::Start;
    if (args.contains("start")) {
      auto start = args["start"].get<std::string>();
      if (start != "started" && start != "refused" && start != "dropped" && start != "unanswered")
        throw json::type_error::create(302, "start is started, refused, dropped or unanswered", nullptr);
      auto mode = start == "started"   ? Start::started
                  : start == "refused" ? Start::refused
                  : start == "dropped" ? Start::dropped
                                       : Start::unanswered;
      drag.start_as(mode, args.value("failure", std::string("no pointer to drag with")));
    }
    std::optional<bool> ended;
    if (args.contains("end")) {
      auto end = args["end"].get<std::string>();
      if (end != "dropped" && end != "cancelled")
        throw json::type_error::create(302, "end is dropped or cancelled", nullptr);
      auto outcome = end == "dropped" ? platform::DragOutcome::dropped : platform::DragOutcome::cancelled;
      // The source tells the end on the main thread.
      ended = on_main([&drag, outcome] { return drag.end(outcome); }).value_or(false);
    }
    json begun = json::array();
    for (const auto& one : drag.begun()) {
      json files = json::array();
      for (const auto& file : one.data.files) files.push_back(text::to_valid_utf8(file.native()));
      json typed = json::array();
      for (const auto& [type, value] : one.data.typed) typed.push_back(json::array({type, value}));
      begun.push_back({{"window", one.window}, {"files", files}, {"typed", typed}});
    }
    json reply = {{"begun", begun}};
    if (ended) reply["ended"] = *ended;
    answer_in_order(id, "ok", dump(reply));
  }

  nlohmann::ordered_json panel_state() {
    auto shown = desktop_.panel.shown();
    nlohmann::ordered_json last = nullptr;
    if (!shown.empty()) {
      const auto& placement = shown.back().placement;
      using Kind = platform::WindowPlacement::Kind;
      last = {{"placement", placement.kind == Kind::floating      ? "floating"
                            : placement.kind == Kind::floating_at ? "floating_at"
                                                                  : "unchanged"},
              {"focus", shown.back().focus}};
    }
    auto [x, y] = desktop_.panel.top_left();
    return {{"exists", desktop_.panel.exists()},
            {"visible", desktop_.panel.visible()},
            {"topLeft", nlohmann::ordered_json::array({x, y})},
            {"level", desktop_.panel.level() == platform::fake::PanelWindow::Level::overlay ? "overlay" : "panel"},
            {"shown", shown.size()},
            {"lastShow", last},
            {"inTaskbar", !desktop_.dock.accessory()},
            {"hotkeys", desktop_.hotkeys.bound_count()}};
  }

  // A restart: the running instance ends (its exit clean-up runs) and a new
  // one starts with fresh state. Done from a job queued behind the restart
  // command, so the instance is not replaced under its own feet.
  void on_restart() {
    std::lock_guard lock(restart_mutex_);
    restart_threads_.emplace_back([this] {
      loop_.post([this] {
        core_->run_loop().on_exit();
        installed_.stop();
        auto next = build_core();
        if (!next) {
          std::fprintf(stderr, "The application context could not be created: %s\n", next.error().c_str());
          loop_.shutdown(101);
          return;
        }
        unwatch_store_reads();  // a retired core's poller may go on reading
        retired_.push_back(std::move(core_));
        core_ = std::move(*next);
        loop_.set_handler(&core_->run_loop());
        if (auto setup = core_->setup(); !setup) {
          std::fprintf(stderr, "%s\n", tessaron::app::setup_failure_message(setup.error()).c_str());
          loop_.shutdown(1);
          return;
        }
        watch_store_reads();
      });
    });
  }

  void finish() {
    {
      std::lock_guard lock(restart_mutex_);
      for (auto& thread : restart_threads_) thread.join();
      restart_threads_.clear();
    }
    installed_.stop();
    if (!loop_.ended()) loop_.shutdown(0);
    loop_.join();
    loop_.set_handler(nullptr);
    core_.reset();
    retired_.clear();
  }

  Output out_;
  EventLines events_;
  platform::fake::Restarter restarter_;
  platform::fake::MainLoop loop_;
  Pending pending_;
  items_service::testing::PollerReads store_reads_;
  // The item store's lock while fake:hold_store holds it (taken and dropped
  // on the reading thread), and the store it belongs to.
  std::shared_ptr<items_service::LocalItems::Store> held_store_owner_;
  std::optional<platform::MutexGuard<items_service::SqliteItemStore>> held_store_;
  std::shared_ptr<platform::fake::Pasteboard> fake_pasteboard_ = std::make_shared<platform::fake::Pasteboard>();
  std::shared_ptr<platform::fake::Workspace> fake_workspace_ = std::make_shared<platform::fake::Workspace>(4242);
  std::shared_ptr<platform::fake::Keystrokes> fake_keystrokes_ = std::make_shared<platform::fake::Keystrokes>();
  // The session token's store: in memory, kept across restarts like a keyring.
  std::shared_ptr<platform::fake::Keyring> keyring_ = std::make_shared<platform::fake::Keyring>();
  program::ClipboardBackends backends_{fake_pasteboard_, fake_workspace_, fake_keystrokes_};
  bool fakes_in_use_ = false;  // not --x11
  // The pasteboard in use (the fake or X11's), counting its change count's readings.
  std::shared_ptr<platform::fake::CountingPasteboard> pasteboard_;
  program::Installed installed_;  // the monitor and the bridge of the current core
  std::unique_ptr<Core> core_;  // touched on the main thread once the loop runs
  std::vector<std::unique_ptr<Core>> retired_;
  std::mutex restart_mutex_;
  std::vector<std::thread> restart_threads_;
};

}  // namespace

int main(int argc, char** argv) {
  program::limit_memory_arenas();
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);  // reading must not flush standard output behind the writers' lock
  bool x11 = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--x11") {
      x11 = true;
    } else {
      std::fprintf(stderr, "usage: tessaron-invoke [--x11]\n");
      return 2;
    }
  }
  Tool tool;
  return tool.run(x11);
}
