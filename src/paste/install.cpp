// Puts the replay commands (select_clipboard_item, recopy_clipboard_item)
// and their services into the core.
#include "tessaron/paste/paste.hpp"

#include "tessaron/app/dispatcher.hpp"

namespace tessaron::app::args {

// Lets ctx.arg() build the replay type through its own reader, so a malformed value is refused
// with an "invalid args" text naming the argument before any operation runs. The specialisation
// has to be declared ahead of run(), which instantiates it.
template <>
struct ArgDecoder<replay::ClipboardContent> : DecodeWith<replay::read_clipboard_content> {};
template <>
struct ArgDecoder<replay::ReplayMode> : DecodeWith<replay::read_replay_mode> {};

}  // namespace tessaron::app::args

namespace tessaron::paste {

namespace {

using app::CommandContext;
using app::CommandResult;
using Operation = std::expected<commands::ClipboardWriteResult, std::string> (*)(const commands::ClipboardContent&,
                                                                                 commands::ReplayMode, app::AppHandle&);

// Shared body of both handlers: decodes the two arguments, runs the operation and turns its error
// text into a rejection or its result into JSON.
CommandResult run(CommandContext& ctx, Operation operation) {
  auto content = ctx.arg<commands::ClipboardContent>("copiedContent");
  auto mode = ctx.arg<commands::ReplayMode>("mode");
  auto result = operation(content, mode, *ctx.app);
  if (!result) return app::reject_text(result.error());
  return app::Reply(replay::to_json(*result));
}

}  // namespace

// The operations fetch Services from the managed state by type and dereference it, so the services
// are registered before a handler can be reached.
void install(app::Core& core, std::shared_ptr<Services> services) {
  core.handle()->state().manage(std::move(services));
  auto& dispatcher = core.dispatcher();
  dispatcher.set_handler(app::cmd::select_clipboard_item,
                         [](CommandContext& ctx) { return run(ctx, &commands::select_clipboard_item); });
  dispatcher.set_handler(app::cmd::recopy_clipboard_item,
                         [](CommandContext& ctx) { return run(ctx, &commands::recopy_clipboard_item); });
}

}  // namespace tessaron::paste
