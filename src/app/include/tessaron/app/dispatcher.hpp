#pragma once

// The command dispatcher: the one handler the shell calls for every
// application command that passed the permission check.
//
// The command surface is fixed: kCommandCount names (command_surface.hpp,
// generated from config/command-surface.json), each run either inline on the
// main thread ("main") or as a task on the task runtime ("task") of its lane.
// Every name has a handler slot; a name whose slot is still empty is answered
// like an unknown name. A handled invocation ends in exactly one reply or rejection, also when
// its operation throws.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/args.hpp"
#include "tessaron/app/command_surface.hpp"

namespace tessaron::app {

using Bytes = std::vector<std::uint8_t>;

// A command that sends no reply at all (the restart).
struct NoReply {};

// A command whose answer comes later: its handler handed a copy of the
// context's responder to the work that answers, and returned at once.
struct Deferred {};

// A reply value already written as JSON text, compact, with every character
// outside printable ASCII escaped (json::append_ascii): a large answer written
// straight from its records, on the thread that made it, without a tree.
struct JsonText {
  std::string text;
};

// JSON (null for a command without a result), JSON already written, raw
// bytes, or nothing. Replies, rejections and events keep the key order their
// writers chose.
using OutJson = nlohmann::ordered_json;
using Reply = std::variant<OutJson, JsonText, Bytes, NoReply, Deferred>;

// The serialised error value: a plain text, an items error object, a
// screenshot error object or a short code text.
using Rejection = OutJson;

using CommandResult = std::expected<Reply, Rejection>;

inline CommandResult reply_null() { return Reply(OutJson(nullptr)); }
inline std::unexpected<Rejection> reject_text(std::string_view text) { return std::unexpected(Rejection(text)); }
// {"status": number or null, "message": text}
Rejection items_error(std::optional<int> status, std::string_view message);
// {"kind": kind} or, for kind "failed", {"kind": "failed", "message": text}
Rejection screenshot_error(std::string_view kind, std::optional<std::string_view> message = std::nullopt);

// What reaches the caller of an invocation. A reply comes as a value, or as
// its JSON text already written (reply_text: `text` holds it, in the form of
// JsonText).
struct Answer {
  enum class Kind { reply, reply_text, bytes, rejection, none };
  Kind kind = Kind::none;
  OutJson value;  // the reply or the rejection
  Bytes bytes;
  std::string text;

  // The reply's value in either form (a written text read back); null for
  // the other kinds.
  OutJson reply_value() const;
};

// The reply channel of one invocation: delivers at most one answer. Copies
// share the channel. When the last copy goes without an answer having been
// sent, the caller is told with Kind::none (no reply will come).
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;
  explicit Responder(Deliver deliver);
  Responder() = default;

  // False when an answer was sent already (the second one is dropped).
  bool answer(Answer answer) const;
  bool reply(OutJson value) const;
  bool reply_text(JsonText text) const;
  bool reply_bytes(Bytes bytes) const;
  bool reject(Rejection rejection) const;
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// Sends a handler's outcome: the reply in its form, or the rejection;
// NoReply and Deferred send nothing.
void send_result(const Responder& responder, CommandResult result);

struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window = "main";
  Responder responder;
};

// What a handler is given: the name, the arguments, the application, the
// label of the window that called and the invocation's reply channel (for a
// handler that answers later and returns Deferred).
struct CommandContext {
  std::string_view command;
  const nlohmann::json& args;
  std::shared_ptr<app::AppHandle> app;
  std::string_view window = "main";
  Responder responder = {};

  // Decodes one argument; throws args::ArgsError with the rejection text.
  template <class T>
  T arg(std::string_view key) const {
    auto decoded = args::decode_arg<T>(args, command, key);
    if (!decoded) throw args::ArgsError(decoded.error());
    return std::move(*decoded);
  }
};

using Handler = std::function<CommandResult(CommandContext&)>;

// A command named where its handler is registered: a cmd:: constant, or a
// literal that the compiler finds in the description (a described command
// granted to nobody compiles, and set_handler refuses it).
class CommandName {
 public:
  constexpr CommandName(Command command) : name_(command_name(command)) {}
  consteval CommandName(const char* name) : name_(name) {
    if (!described(name_)) throw "not a command of config/command-surface.json";
  }
  constexpr std::string_view name() const { return name_; }

 private:
  static consteval bool described(std::string_view name) {
    for (const auto& row : kCommandSurface)
      if (row.name == name) return true;
    for (auto ungranted : kUngrantedCommands)
      if (ungranted == name) return true;
    return false;
  }
  std::string_view name_;
};

std::string not_found_message(std::string_view command);

class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<app::AppHandle> app);

  // Fills the slot of a command of the surface; throws std::logic_error for
  // a name outside it. Slots are filled before the first dispatch. The
  // handler runs on its command's described lane: a task command of the
  // blocking lane (its handler waits for the item store) runs on the
  // blocking pool itself.
  void set_handler(CommandName name, Handler handler);
  // The lane its handler runs on (the described one); none for a name without a handler.
  std::optional<runtime::Lane> lane(std::string_view name) const;

  // Runs on the main thread. Returns false, leaving the invocation untouched,
  // when the name is unknown or its slot is empty; the shell then rejects it
  // with not_found_message(). Otherwise the invocation is answered: inline
  // commands before this returns, task commands later by their task, or at
  // once with "Command {} failed: {}" when the task could not be started.
  bool dispatch(Invocation& invocation);

 private:
  std::shared_ptr<app::AppHandle> app_;
  std::array<Handler, kCommandCount> handlers_;
};

}  // namespace tessaron::app
