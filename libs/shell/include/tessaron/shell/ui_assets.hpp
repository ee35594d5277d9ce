#pragma once

// The asset table of the web interface built with the program (from ui/dist
// when it exists, else ui/placeholder). Defined by the generated source of
// the target tessaron::ui-assets.

#include "tessaron/shell/assets.hpp"

namespace tessaron::shell {

const assets::EmbeddedAssets& ui_assets();

}  // namespace tessaron::shell
