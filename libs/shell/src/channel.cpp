// The command channel between a page and the native side: a message of the
// bridge read as one Call and answered once through its pending reply, the
// page's event listeners, and events and callback messages delivered to the
// views on the main thread.

#include "gtk_shell_impl.hpp"

#include <fmt/format.h>

#include "tessaron/json/json.hpp"
#include "tessaron/platform/callback.hpp"
#include "tessaron/shell/reply.hpp"

namespace tessaron::shell {

using nlohmann::json;

namespace {

// Holds a pending page reply; released on the main thread whatever happens.
struct PendingReply {
  // The constructor takes a reference on the reply and the context, and the destructor gives both
  // back. The loop is only pointed to and must outlive this object.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  GtkMainLoop* loop;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, GtkMainLoop* l) : reply(r), js(c), loop(l) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // The last owner may let go on another thread, so the release is posted. The pointers are
    // copied into the task because this object is gone when it runs.
    loop->post([r = reply, c = js] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  platform::callback_boundary("The page's message", [&] { record->impl->on_message(record, value, reply); });
  // Tells WebKit the message is handled, even when the answer comes later through the reply
  // object.
  return TRUE;
}

// Turns the message into a Call and hands it to options.on_call. Malformed messages and a missing
// handler are answered at once, within the signal; other answers go through the posted reply.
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
  // Taken from the address the view shows now, never from the message, so a page cannot claim it.
  // A view without an address is not local.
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
    // A message that is not an object, or has no text "cmd", throws here and is answered by the
    // catch below.
    call.command = message.at("cmd").get<std::string>();
    // A text body takes precedence: "args" in the same message is then ignored, and the handler
    // finds the bytes under "data".
    if (auto body = message.find("body"); body != message.end() && body->is_string()) {
      gsize length = 0;
      guchar* bytes = g_base64_decode(body->get_ref<const std::string&>().c_str(), &length);
      // Copied before GLib's buffer is freed: "AQI=" arrives as the two bytes 1 and 2.
      json::binary_t data_bytes(std::vector<std::uint8_t>(bytes, bytes + length));
      g_free(bytes);
      call.args = json::object();
      call.args["data"] = json::binary(std::move(data_bytes));
    } else {
      auto args = message.find("args");
      call.args = args != message.end() ? std::move(*args) : json::object();
    }
    // Headers travel inside the arguments and replace a "headers" member already there. Arguments
    // that are not an object have no place for them and pass unchanged.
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
  // From here the reply may outlive the signal. The responder and the task it posts share this
  // object, so the references last until both are gone.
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

std::expected<json, std::string> Shell::listen(std::string_view window, const json& args) {
  // Each contains must precede its lookup: on a const object, operator[] requires the key to
  // exist.
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains("handler") ||
      !args["handler"].is_number_integer())
    return std::unexpected(std::string("invalid args: expected a text \"event\" and a number \"handler\""));
  // The id returned to the page is what unlisten expects; the handler is the page's own callback
  // number. The list has no lock here and deliver walks it on the main thread, so changes belong
  // there too.
  Listener listener{impl_->next_listener++, args["event"].get<std::string>(), std::string(window),
                    args["handler"].get<std::int64_t>()};
  impl_->listeners.push_back(listener);
  return json(listener.id);
}

std::expected<json, std::string> Shell::unlisten(std::string_view window, const json& args) {
  // The sign is tested before the conversion to unsigned, where -1 would turn into
  // 18446744073709551615.
  if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_integer() ||
      args["eventId"].get<std::int64_t>() < 0)
    return std::unexpected(std::string("invalid args: expected a number \"eventId\""));
  auto id = static_cast<std::uint64_t>(args["eventId"].get<std::int64_t>());
  // The window must match as well, so one window cannot remove another's listener. An unknown id
  // removes nothing and still succeeds.
  std::erase_if(impl_->listeners, [&](const Listener& l) { return l.id == id && l.window == window; });
  return json(nullptr);
}

namespace {

void deliver(Shell::Impl* impl, std::optional<std::string> window, const std::string& name,
             const nlohmann::ordered_json& payload);

}  // namespace

// Delivers at once instead of posting as emit does, so the caller must already be on the main
// thread.
void Shell::Impl::emit_to_window(std::string_view window, const std::string& name,
                                 const nlohmann::ordered_json& payload) {
  deliver(this, std::string(window), name, payload);
}

std::expected<void, std::string> Shell::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  // The task owns copies of the name and payload but only a plain pointer to the implementation,
  // which must still exist when it runs. Success means posted, not that a listener was reached.
  impl_->loop.post([impl = impl_.get(), name = std::string(name), payload] { deliver(impl, std::nullopt, name, payload); });
  return {};
}

void Shell::send_to_callback(std::string_view window, std::uint32_t callback, const nlohmann::ordered_json& message) {
  impl_->loop.post([impl = impl_.get(), window = std::string(window), callback, message] {
    // Looked up when the task runs, as the window may have closed since the call; the message is
    // then dropped.
    auto* record = impl->find(window);
    if (record == nullptr || record->view == nullptr) return;
    // The JSON is pasted in as a script expression: callback 7 with {"a":1} ends in deliver(7,
    // {"a":1}). Escaping to ASCII keeps the script plain, invalid UTF-8 is replaced instead of
    // throwing, and a page without the bridge does nothing.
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
      // Without a window the event goes to listeners of that name in every window.
      if (listener.event != name || (window && listener.window != *window)) continue;
      auto* record = impl->find(listener.window);
      if (record == nullptr || record->view == nullptr) continue;
      // Built anew for each listener, since it carries that listener's id; two listeners in one
      // window get two deliveries.
      nlohmann::ordered_json data = {{"event", name}, {"id", listener.id}, {"payload", payload}};
      std::string script = fmt::format("window.tessaronBridge && window.tessaronBridge.deliver({}, {});",
                                       listener.handler, data.dump(-1, ' ', true, json::error_handler_t::replace));
      webkit_web_view_evaluate_javascript(record->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace

}  // namespace tessaron::shell
