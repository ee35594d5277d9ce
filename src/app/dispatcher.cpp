/*
 * Finds the handler for a command, runs it on the main thread or on an executor, and sees that its
 * caller gets one answer at most. The position of a name in kCommandSurface is also its slot in
 * handlers_, and the table row decides where the handler runs. Handler results go through
 * send_result to a Responder, whose copies share one Channel. That channel's atomic flag lets the
 * first answer through and drops later ones, whichever thread they come from.
 */
#include "tessaron/app/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "tessaron/platform/log.hpp"

namespace tessaron::app {

using nlohmann::json;

namespace {

// Linear search; the index is valid for both kCommandSurface and handlers_, so the two must keep
// the same order.
std::optional<std::size_t> index_of(std::string_view name) {
  for (std::size_t i = 0; i < kCommandSurface.size(); ++i)
    if (kCommandSurface[i].name == name) return i;
  return std::nullopt;
}

// Runs the handler and sends its outcome; whatever it throws still ends in
// one rejection.
void run_and_answer(const Handler& handler, std::string_view command, const json& args,
                    const std::shared_ptr<app::AppHandle>& app, std::string_view window, const Responder& responder) {
  try {
    CommandContext context{command, args, app, window, responder};
    // Sending happens inside the try as well. If delivery itself throws, the channel is already
    // marked as answered and the reject in the catch block does nothing.
    send_result(responder, handler(context));
  } catch (const args::ArgsError& e) {
    // ArgsError derives from std::runtime_error, so this handler must stay ahead of the
    // std::exception one. Its text is already the full rejection and goes out without the "failed"
    // prefix or a log entry.
    responder.reject(OutJson(e.what()));
  } catch (const std::exception& e) {
    platform::log::logger("tessaron::main")->error("Command {} failed: {}", command, e.what());
    responder.reject(OutJson(fmt::format("Command {} failed: {}", command, e.what())));
  } catch (...) {
    platform::log::logger("tessaron::main")->error("Command {} failed", command);
    responder.reject(OutJson(fmt::format("Command {} failed", command)));
  }
}

}  // namespace

void send_result(const Responder& responder, CommandResult result) {
  if (!result) {
    responder.reject(std::move(result.error()));
    return;
  }
  std::visit(
      [&](auto&& value) {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, OutJson>) {
          responder.reply(std::move(value));
        } else if constexpr (std::is_same_v<V, JsonText>) {
          responder.reply_text(std::move(value));
        } else if constexpr (std::is_same_v<V, Bytes>) {
          responder.reply_bytes(std::move(value));
        }
        // NoReply and Deferred: nothing is sent from here.
      },
      std::move(*result));
}

OutJson Answer::reply_value() const {
  if (kind == Kind::reply) return value;
  // Text replies are carried unparsed and only parsed here on request; bytes and rejections yield
  // null.
  if (kind == Kind::reply_text) return OutJson::parse(text);
  return nullptr;
}

Rejection items_error(std::optional<int> status, std::string_view message) {
  OutJson out = OutJson::object();
  out["status"] = status ? OutJson(*status) : OutJson(nullptr);
  out["message"] = message;
  return out;
}

Rejection screenshot_error(std::string_view kind, std::optional<std::string_view> message) {
  OutJson out = OutJson::object();
  out["kind"] = kind;
  // A message given with another kind is dropped, while "failed" has the key even without a
  // message, then as an empty string.
  if (kind == "failed") out["message"] = message.value_or("");
  return out;
}

// State shared by the copies of one responder. When the last copy goes without an answer, the
// destructor delivers a default Answer, so the caller is not left waiting.
struct Responder::Channel {
  explicit Channel(Deliver d) : deliver(std::move(d)) {}
  ~Channel() {
    try {
      if (!sent.exchange(true) && deliver) deliver(Answer{});
    } catch (...) {
      // A destructor must not throw; the caller's delivery failed (out of memory).
    }
  }
  Deliver deliver;
  std::atomic<bool> sent{false};
};

Responder::Responder(Deliver deliver) : channel_(std::make_shared<Channel>(std::move(deliver))) {}

bool Responder::answer(Answer answer) const {
  // exchange sets the flag and reads its old value in one step, so of two threads answering
  // together just one sees false and delivers. The flag is set before the delivery, which is
  // therefore not tried again if it throws.
  if (!channel_ || channel_->sent.exchange(true)) return false;
  if (channel_->deliver) channel_->deliver(std::move(answer));
  return true;
}

bool Responder::reply(OutJson value) const {
  return answer(Answer{Answer::Kind::reply, std::move(value), {}, {}});
}

bool Responder::reply_text(JsonText text) const {
  return answer(Answer{Answer::Kind::reply_text, nullptr, {}, std::move(text.text)});
}

bool Responder::reply_bytes(Bytes bytes) const {
  return answer(Answer{Answer::Kind::bytes, nullptr, std::move(bytes), {}});
}

bool Responder::reject(Rejection rejection) const {
  return answer(Answer{Answer::Kind::rejection, std::move(rejection), {}, {}});
}

// True as soon as an answer has claimed the channel, which can be shortly before its delivery has
// finished.
bool Responder::answered() const { return channel_ && channel_->sent.load(); }

std::string not_found_message(std::string_view command) { return fmt::format("Command {} not found", command); }

Dispatcher::Dispatcher(std::shared_ptr<app::AppHandle> app) : app_(std::move(app)) {}

void Dispatcher::set_handler(CommandName name, Handler handler) {
  auto i = index_of(name.name());
  if (!i) throw std::logic_error(fmt::format("no command {} in the command surface", name.name()));
  // Registering a name again replaces the earlier handler.
  handlers_[*i] = std::move(handler);
}

std::optional<runtime::Lane> Dispatcher::lane(std::string_view name) const {
  auto i = index_of(name);
  if (!i || !handlers_[*i]) return std::nullopt;
  return kCommandSurface[*i].lane;
}

// False means that no handler is set and the invocation is untouched, so the caller still has to
// answer. True means the call has been taken over, including when its task could not be started.
bool Dispatcher::dispatch(Invocation& invocation) {
  auto i = index_of(invocation.command);
  if (!i || !handlers_[*i]) return false;
  const CommandRow& row = kCommandSurface[*i];
  if (row.runs == Runs::main) {
    // Runs to its end before dispatch returns, so the arguments can be passed by reference without
    // a copy.
    run_and_answer(handlers_[*i], row.name, invocation.args, app_, invocation.window, invocation.responder);
    return true;
  }
  // The invocation keeps its responder: when the task cannot be started it
  // answers from here (the task's copy then sends nothing).
  const Responder& responder = invocation.responder;
  std::string failure;
  try {
    // The task may outlive the invocation, so it owns what it uses: the arguments are moved in,
    // while the window, the handler and the responder are copied. After this line invocation.args
    // must not be read.
    runtime::Task task = [handler = handlers_[*i], name = row.name, args = std::move(invocation.args), app = app_,
                          window = invocation.window,
                          responder] { run_and_answer(handler, name, args, app, window, responder); };
    // A handler of the blocking lane runs on the blocking pool, where its
    // store call runs in place: one hand-off there, none back to a task.
    auto spawned = row.lane == runtime::Lane::blocking ? app_->blocking().spawn(std::move(task))
                                                       : app_->tasks().spawn(std::move(task), row.lane);
    if (spawned) return true;
    // A refusal by the executor and an exception while building or spawning the task both end in
    // this text, so one block below logs and rejects for either.
    failure = std::move(spawned.error());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  try {
    platform::log::logger("tessaron::main")->error("Command {} failed: {}", row.name, failure);
    responder.reject(OutJson(fmt::format("Command {} failed: {}", row.name, failure)));
  } catch (...) {
    // Out of memory even for the rejection: the caller learns no answer will
    // come when the last copy of the responder goes.
  }
  return true;
}

}  // namespace tessaron::app
