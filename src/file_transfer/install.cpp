// Puts the drag and save commands, the drag session and the pruning of old
// drag exports into the core.

#include "tessaron/app/core.hpp"
#include "tessaron/app/dispatcher.hpp"
#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/file_transfer/save.hpp"

namespace tessaron::app::args {

// Connects the drag and save commands to the core. The decoders tie each argument type to its
// reader, so that a handler can fetch typed arguments by key, call the matching function in
// commands and turn an error text into a rejection. install hands over the services at once, while
// the drag session is created later, when the set-up steps run.
template <>
struct ArgDecoder<replay::ClipboardContent> : DecodeWith<replay::read_clipboard_content> {};
template <>
struct ArgDecoder<file_transfer::save::SaveKind> : DecodeWith<file_transfer::save::read_save_kind> {};
template <>
struct ArgDecoder<file_transfer::drag_out::DragFileRequest>
    : DecodeWith<file_transfer::drag_out::read_drag_file_request> {};

}  // namespace tessaron::app::args

namespace tessaron::file_transfer {

using app::CommandContext;
using app::CommandResult;

void install(app::Core& core, std::shared_ptr<Services> services) {
  auto& state = core.handle()->state();
  state.manage(std::move(services));
  state.need<DragSession>("drag session");
  auto& setup = core.setup_steps();
  setup.add("manage_drag_session", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    ctx.app->state().manage(std::make_shared<DragSession>());
    return {};
  });
  // Returns success whatever became of the pruning, so old exports that cannot be removed do not
  // fail the set-up.
  setup.add("prune_exports", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    prune_exports_at_startup(*ctx.app);
    return {};
  });

  auto& dispatcher = core.dispatcher();
  dispatcher.set_handler(app::cmd::start_file_drag, [](CommandContext& ctx) -> CommandResult {
    // Arguments are fetched by the key the caller sends, so a key changed here has to change there
    // too.
    auto item_id = ctx.arg<std::string>("itemId");
    auto files = ctx.arg<std::vector<drag_out::DragFileRequest>>("files");
    if (auto started = commands::start_file_drag(item_id, files, ctx.window, *ctx.app); !started)
      return app::reject_text(started.error());
    return app::reply_null();
  });
  dispatcher.set_handler(app::cmd::start_text_drag, [](CommandContext& ctx) -> CommandResult {
    auto formats = ctx.arg<std::map<std::string, std::string>>("formats");
    if (auto started = commands::start_text_drag(formats, ctx.window, *ctx.app); !started)
      return app::reject_text(started.error());
    return app::reply_null();
  });
  dispatcher.set_handler(app::cmd::save_to_file, [](CommandContext& ctx) -> CommandResult {
    auto content = ctx.arg<replay::ClipboardContent>("copiedContent");
    auto kind = ctx.arg<save::SaveKind>("kind");
    auto saved = commands::save_to_file(content, kind, *ctx.app);
    if (!saved) return app::reject_text(saved.error());
    // The reply carries the boolean itself: a cancelled dialog is an ordinary answer of false, and
    // only a real failure is rejected.
    return app::Reply(app::OutJson(*saved));
  });
}

}  // namespace tessaron::file_transfer
