#pragma once

// The shell's plug-in commands that need no window: app, path, fs, opener and
// resources. Each takes the command's JSON arguments and answers a JSON
// value, raw bytes, or a rejection text. Scopes are applied through the
// checks the caller passes in (the permission grant's scope).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/shell/config.hpp"
#include "tessaron/updater/updater.hpp"

namespace tessaron::shell::plugins {

using Bytes = std::vector<std::uint8_t>;
using Value = std::variant<nlohmann::json, Bytes>;
using Result = std::expected<Value, std::string>;

// The folders a "baseDir" option names: "AppData", "AppLocalData",
// "AppConfig", "AppCache", "AppLog", "Home", "Temp". An empty path means the
// folder cannot be resolved.
struct BaseDirs {
  std::filesystem::path app_data;
  std::filesystem::path app_cache;
  std::filesystem::path app_log;
  std::filesystem::path home;
  std::filesystem::path temp;
};

std::expected<std::filesystem::path, std::string> base_dir(const BaseDirs& dirs, std::string_view name);

// plugin:app|name, version, identifier.
Result app(std::string_view command, const config::AppConfig& config);

// plugin:path|join {paths: [text]} and resolve_directory {directory, path?}.
Result path(std::string_view command, const nlohmann::json& args, const BaseDirs& dirs);

// What the page holds by resource id, released by plugin:resources|close:
// the open files of plugin:fs|open and the updates of plugin:updater|check
// (with their downloaded build). Ids are never reused.
class Resources {
 public:
  struct File;
  struct Update;
  std::uint32_t add(std::shared_ptr<File> file);
  std::uint32_t add(std::shared_ptr<Update> update);
  // The resource of that id when it is one of that kind, else nullptr.
  std::shared_ptr<File> get(std::uint32_t rid) const;
  std::shared_ptr<Update> update(std::uint32_t rid) const;
  bool close(std::uint32_t rid);

 private:
  using Entry = std::variant<std::shared_ptr<File>, std::shared_ptr<Update>>;
  std::uint32_t insert(Entry entry);
  template <class T>
  std::shared_ptr<T> find(std::uint32_t rid) const;
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Entry> entries_;
};

// Whether a path lies within the scope. It is given already resolved (see
// files::resolve_links: absolute, no ".", no "..", no link but, for remove
// and rename, one at its last component) and is to be judged as it stands.
using PathCheck = std::function<bool(const std::filesystem::path&)>;

// plugin:fs|exists, mkdir, remove, rename, copy_file, read_file, write_file,
// open, write. Every path is made absolute against its "baseDir" option; one
// with a ".." component is refused; the rest is resolved once, its links
// followed, and that form must pass `allowed` (for remove and rename, which
// act on the folder entry itself, the entry with its last link kept must
// pass too), else the call is refused with "forbidden path: {path}" and
// nothing is touched. The command then acts on exactly the form it checked,
// opened folder by folder without following a link, and creates a file only
// where none stands (O_EXCL), so a link planted or swapped in meanwhile makes
// it fail instead of leading it elsewhere. A file or folder it creates is its
// owner's alone (0600, 0700; mkdir's "recursive" folders too) unless the
// "mode" option names other bits. write_file takes its bytes in "data" (binary or an
// array of numbers) and may name its path and options through the request
// headers "path" (percent-encoded) and "options" (JSON), as a raw-body call
// sends them.
Result fs(std::string_view command, const nlohmann::json& args, const BaseDirs& dirs, const PathCheck& allowed,
          Resources& resources);

// The updater's commands, which block on the network: run them off the main
// thread.
//   check {timeout?: ms, target?: text}: null when no newer version is
//     published, else {rid, currentVersion, version, date, notes}, the rid
//     naming the update;
//   download {rid, onEvent: channel}: the build, kept with the update, with
//     {event: "Started", data: {contentLength}}, {event: "Progress", data:
//     {chunkLength}} (at most one in kProgressInterval, each the bytes since
//     the last) and {event: "Finished"} sent to the channel; answers null;
//   install {rid}: refused until the update is downloaded; checks the
//     build's signature and replaces `program` (see updater::install);
//   download_and_install {rid, onEvent}: both in turn.
inline constexpr std::chrono::milliseconds kProgressInterval{50};
using ChannelSend = std::function<void(std::uint32_t channel, nlohmann::ordered_json message)>;
struct UpdaterSetup {
  updater::Settings settings;
  std::filesystem::path program;
  // Set when the program ends: a running download stops at its next piece.
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};
Result updater(std::string_view command, const nlohmann::json& args, const UpdaterSetup& setup, Resources& resources,
               const ChannelSend& send);

// plugin:resources|close {rid}.
Result close_resource(const nlohmann::json& args, Resources& resources);

using UrlCheck = std::function<bool(std::string_view url)>;
using UrlLauncher = std::function<std::expected<void, std::string>(const std::string& url)>;

// plugin:opener|open_url {url, with?}: refused with "Not allowed to open url
// {url}" outside the scope; else handed to the desktop's URL opener.
Result opener(std::string_view command, const nlohmann::json& args, const UrlCheck& allowed,
              const UrlLauncher& launch);

}  // namespace tessaron::shell::plugins
