#pragma once

// The text a page's call settles with: {"ok": value}, {"bytes": Base64} or
// {"err": value}, every character outside printable ASCII escaped. Written
// once, straight from the reply, on the thread that answers the call, so that
// the main thread only hands it to the page.

#include <string>

#include "tessaron/shell/gtk_shell.hpp"

namespace tessaron::shell {

std::string reply_text(const Reply& reply);

}  // namespace tessaron::shell
