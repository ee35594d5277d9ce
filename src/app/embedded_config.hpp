#pragma once

// The configuration files compiled into the program (generated at build time
// from the files under config/).

#include <span>
#include <string_view>
#include <utility>

namespace tessaron::app::acl::embedded {

extern const std::string_view kAppConfig;
extern const std::string_view kAppManifest;
extern const std::string_view kShellManifests;
// (file name, contents) of every capability file.
extern const std::span<const std::pair<std::string_view, std::string_view>> kCapabilityFiles;

}  // namespace tessaron::app::acl::embedded
