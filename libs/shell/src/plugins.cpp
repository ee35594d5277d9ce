// The plug-in commands that need no window: app, path, fs (every path held
// to the folders it may reach), resources and opener.
#include "tessaron/url/encoding.hpp"
#include "tessaron/shell/plugins.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"
#include "tessaron/files/links.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::shell::plugins {

namespace sfs = std::filesystem;
using nlohmann::json;

struct Resources::File {
  // Entries are shared: a command that fetched the file keeps it alive while it works, even when
  // the id is closed meanwhile.
  files::Descriptor fd;
  sfs::path path;  // as the caller named it
};

std::uint32_t Resources::insert(Entry entry) {
  // Taking the number and storing the entry happen under one lock, so two threads adding at once
  // get different ids.
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  entries_.emplace(rid, std::move(entry));
  return rid;
}

std::uint32_t Resources::add(std::shared_ptr<File> file) { return insert(std::move(file)); }
std::uint32_t Resources::add(std::shared_ptr<Update> update) { return insert(std::move(update)); }

// The entry under `rid` when it holds a resource of kind T, else null.
template <class T>
std::shared_ptr<T> Resources::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return nullptr;
  // The id numbers are shared by files and updates, so the kind is checked here. A file's id given
  // to an updater command finds null and is answered like an id that is not open.
  auto* held = std::get_if<std::shared_ptr<T>>(&it->second);
  // The pointer is copied while the lock is held; the caller then owns a share and works on the
  // resource without blocking the table.
  return held ? *held : nullptr;
}

std::shared_ptr<Resources::File> Resources::get(std::uint32_t rid) const { return find<File>(rid); }
std::shared_ptr<Resources::Update> Resources::update(std::uint32_t rid) const { return find<Update>(rid); }

bool Resources::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  // False for an id that is unknown or already closed. Erasing drops the table's share, and the
  // resource itself ends with its last user.
  return entries_.erase(rid) > 0;
}

std::expected<sfs::path, std::string> base_dir(const BaseDirs& dirs, std::string_view name) {
  const sfs::path* folder = nullptr;
  // Three names lead to one folder, so a file written under "AppConfig" is found again under
  // "AppData". The names are compared exactly, with their capitals.
  if (name == "AppData" || name == "AppLocalData" || name == "AppConfig") folder = &dirs.app_data;
  else if (name == "AppCache") folder = &dirs.app_cache;
  else if (name == "AppLog") folder = &dirs.app_log;
  else if (name == "Home") folder = &dirs.home;
  else if (name == "Temp") folder = &dirs.temp;
  if (folder == nullptr) return std::unexpected(fmt::format("unknown base directory {}", name));
  // An empty folder must be an error: joined to a relative path it would leave that path relative,
  // to be looked up from the working directory.
  if (folder->empty()) return std::unexpected(fmt::format("the base directory {} is unavailable", name));
  return *folder;
}

namespace {

// A resource id: a whole number from 1 up.
std::optional<std::uint32_t> rid_of(const json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  auto value = it->get<std::int64_t>();
  // Zero and negative ids are turned away, and so is anything above 4294967295, which the cast
  // below would cut down to the id of some other resource: 4294967297 would become 1.
  if (value < 1 || value > 0xFFFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A failed argument check; turned into the rejection text.
struct Invalid {
  std::string text;
};

std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  // An empty text passes this check. The exception ends the whole command, and path and fs turn it
  // into their error answer.
  if (it == args.end() || !it->is_string()) throw Invalid{fmt::format("invalid args: missing text \"{}\"", key)};
  return it->get<std::string>();
}

const json& options_of(const json& args) {
  // Static because the function returns a reference, which must outlive the call. For the same
  // reason the arguments have to live as long as the options taken from them.
  static const json kEmpty = json::object();
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return kEmpty;
  if (!it->is_object()) throw Invalid{"invalid args: \"options\" must be an object"};
  return *it;
}

bool flag(const json& options, const char* key, bool fallback = false) {
  auto it = options.find(key);
  // A null counts as absent and gives the fallback, while 0, 1 or "true" is an error and not read
  // as a truth value.
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw Invalid{fmt::format("invalid args: \"{}\" must be a boolean", key)};
  return it->get<bool>();
}

// Every path the interface may touch lies in the program's own folders, so
// what it creates there is its owner's alone unless a call asks otherwise.
constexpr ::mode_t kFileMode = 0600;
constexpr ::mode_t kFolderMode = 0700;

// The permission bits asked for a new file or folder ("mode", 0 to 0o777);
// `fallback` when absent. The process's umask still applies.
::mode_t mode_option(const json& options, ::mode_t fallback) {
  auto it = options.find("mode");
  if (it == options.end() || it->is_null()) return fallback;
  // JSON has no octal numbers, so the mode arrives as a plain integer: 0o644 is sent as 420, and
  // the highest accepted value, 0o777, is 511. Set-user-id, set-group-id and sticky bits lie above
  // that and are refused.
  if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 0777)
    throw Invalid{"invalid args: \"mode\" must be a number from 0 to 0o777"};
  return static_cast<::mode_t>(it->get<std::int64_t>());
}

// The absolute path of an argument: joined to its base folder when one is
// named, else it must be absolute already.
sfs::path resolve_path(const BaseDirs& dirs, const std::string& path, const json& options, const char* base_key) {
  // System calls end a path at its first NUL, so a text holding one would be checked as one path
  // and opened as another.
  if (path.find('\0') != std::string::npos) throw Invalid{"invalid path"};
  sfs::path p(path);
  auto base = options.find(base_key);
  if (base != options.end() && !base->is_null()) {
    if (!base->is_string()) throw Invalid{fmt::format("invalid args: \"{}\" must be a text", base_key)};
    auto folder = base_dir(dirs, base->get<std::string>());
    if (!folder) throw Invalid{folder.error()};
    // Joining an absolute path discards the folder on the left: "/base" joined with "/etc/x" is
    // "/etc/x". The named base would then mean nothing, so the call is refused.
    if (p.is_absolute()) throw Invalid{fmt::format("forbidden path: {}", path)};
    return *folder / p;
  }
  if (!p.is_absolute()) throw Invalid{fmt::format("path must be absolute: {}", path)};
  return p;
}

// A path argument as the caller named it (made absolute against its base;
// the answers show it so) and the link-free form that was checked and is the
// one acted on.
struct Target {
  // Used in messages and kept as an opened file's path, so the caller meets the path it asked for
  // and not where links led.
  sfs::path shown;
  // The path handed to the file calls. Acting on the shown one instead would follow its links
  // again, after the check.
  sfs::path real;
};

// A ".." is refused before anything is resolved. The rest is resolved once:
// with the last link followed for a command on what the path leads to, kept
// for a command on the folder entry itself (remove, rename), where both the
// entry and what it leads to must lie within the scope.
Target checked(const BaseDirs& dirs, const json& args, const char* key, const json& options, const char* base_key,
               const PathCheck& allowed, files::LastLink last = files::LastLink::follow) {
  // Every failure from here on gives the same "forbidden path" text, whether the path could not be
  // resolved or lies outside the scope.
  auto path = resolve_path(dirs, text_arg(args, key), options, base_key);
  const auto forbidden = [&path] { return Invalid{fmt::format("forbidden path: {}", path.string())}; };
  // Whole path components are compared, so "a/../b" is refused while a file named "a..b" passes.
  for (const auto& part : path)
    if (part == "..") throw forbidden();
  // What the path leads to is checked for every command, also for those that act on the entry. A
  // link inside the scope that points outside it can therefore be neither removed nor renamed.
  auto real = files::resolve_links(path, files::LastLink::follow);
  if (!real || !allowed(*real)) throw forbidden();
  if (last == files::LastLink::follow) return {path, std::move(*real)};
  // Keeping the last link makes remove and rename act on the link itself. With the followed path
  // they would hit the file behind it and leave the link dangling.
  auto entry = files::resolve_links(path, files::LastLink::keep);
  if (!entry || !allowed(*entry)) throw forbidden();
  return {path, std::move(*entry)};
}

Bytes bytes_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) throw Invalid{fmt::format("invalid args: missing \"{}\"", key)};
  // Bytes come as a binary value from a raw body or as a JSON list of numbers, such as [72, 105]
  // for "Hi". A text is refused, as no encoding is assumed for it.
  if (it->is_binary()) return Bytes(it->get_binary().begin(), it->get_binary().end());
  if (it->is_array()) {
    Bytes out;
    out.reserve(it->size());
    for (const auto& v : *it) {
      // The range is checked before the cast, which would otherwise turn 256 into 0 without an
      // error. A fraction such as 1.0 is no integer here and is refused as well.
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
        throw Invalid{"invalid args: bytes must be 0 to 255"};
      out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    }
    return out;
  }
  throw Invalid{fmt::format("invalid args: \"{}\" must be bytes", key)};
}

std::string io_error(const char* what, const sfs::path& path, const std::error_code& error) {
  // A full disk gets its own text when disk_full_text has one for the error; otherwise the
  // system's message is used. The verb in "what" completes "failed to ...", as in "failed to
  // rename".
  return fmt::format("failed to {} {}: {}", what, path.string(),
                     files::disk_full_text(error.value(), path.parent_path()).value_or(error.message()));
}

// To be called right after the failed system call, since the next one may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Whether the folder entry exists (a link counts as itself).
bool has_entry(const std::expected<files::Entry, std::error_code>& entry) {
  struct ::stat info {};
  // The look-up goes through the already opened parent folder, as the later open does, so both
  // mean the same folder even if its path is changed in between. An entry whose parent could not
  // be opened counts as absent.
  return entry && ::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the entry with `flags`; a file that is not there yet is created only
// through O_EXCL, so that nothing planted meanwhile is written through.
files::Descriptor open_at(const files::Entry& entry, int flags, bool create, ::mode_t mode = kFileMode) {
  // O_NOFOLLOW makes the open fail when the name has become a link since the path was resolved.
  // O_CLOEXEC keeps the descriptor out of programs started later.
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (create) flags |= O_CREAT | O_EXCL;
  return files::Descriptor(::openat(entry.folder.get(), entry.name.c_str(), flags, mode));
}

Result write_bytes(const Target& target, const Bytes& data, const json& options) {
  const auto& path = target.shown;
  bool append = flag(options, "append");
  // Plain calls create a missing file and replace an existing one's content. With "create" false
  // the file must exist, and "createNew" demands that it does not and outweighs "create".
  bool create = flag(options, "create", true);
  bool create_new = flag(options, "createNew");
  ::mode_t mode = mode_option(options, kFileMode);
  auto entry = files::open_entry(target.real);
  bool exists = has_entry(entry);
  if (create_new && exists) return std::unexpected(fmt::format("failed to write {}: file exists", path.string()));
  if (!create && !create_new && !exists)
    return std::unexpected(fmt::format("failed to write {}: no such file", path.string()));
  files::Descriptor fd;
  // The earlier look only chooses the flags; the open itself decides. If the file appears in
  // between, O_EXCL makes it fail, and if it vanishes, the open without O_CREAT fails. The mode
  // matters just for a file created here.
  if (entry) fd = open_at(*entry, O_WRONLY | (append ? O_APPEND : O_TRUNC), create_new || !exists, mode);
  if (!fd.is_open()) return std::unexpected(fmt::format("failed to write {}: cannot open the file", path.string()));
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // Some file systems report a failed write only at close, so its result is checked before success
  // is answered.
  if (!files::write_all(fd.get(), bytes) || fd.close() != 0)
    return std::unexpected(fmt::format("failed to write {}", path.string()));
  return json(nullptr);
}

Result make_folder(const Target& target, bool recursive, ::mode_t mode) {
  if (recursive) {
    // The path goes to make_folders whole, while the branch below creates just the last folder and
    // fails when its parent is missing.
    auto made = files::make_folders(target.real, mode);
    if (!made) return std::unexpected(io_error("create", target.shown, made.error()));
    return json(nullptr);
  }
  auto entry = files::open_entry(target.real);
  if (!entry) return std::unexpected(io_error("create", target.shown, entry.error()));
  if (::mkdirat(entry->folder.get(), entry->name.c_str(), mode) != 0) {
    // Saved first, because the fstatat below may overwrite errno. An entry of that name that is a
    // file or a link is still reported with this error.
    auto error = last_error();
    struct ::stat info {};
    // A folder that is there already is no failure.
    bool folder = error == std::errc::file_exists &&
                  ::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(info.st_mode);
    if (!folder) return std::unexpected(io_error("create", target.shown, error));
  }
  return json(nullptr);
}

Result remove_entry(const Target& target, bool recursive) {
  auto entry = files::open_entry(target.real);
  struct ::stat info {};
  // The entry's own type is needed, so a link is not followed: a link to a folder is seen as a
  // link and unlinked below, leaving the folder alone.
  if (!entry || ::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(fmt::format("failed to remove {}: no such file or folder", target.shown.string()));
  if (recursive) {
    auto removed = files::remove_tree(entry->folder.get(), entry->name);
    if (!removed) return std::unexpected(io_error("remove", target.shown, removed.error()));
    return json(nullptr);
  }
  // unlinkat needs AT_REMOVEDIR for a folder and rejects it for anything else. Without "recursive"
  // a folder that is not empty fails here and stays whole.
  if (::unlinkat(entry->folder.get(), entry->name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
    return std::unexpected(io_error("remove", target.shown, last_error()));
  return json(nullptr);
}

Result rename_entry(const Target& from, const Target& to) {
  auto old_entry = files::open_entry(from.real);
  if (!old_entry) return std::unexpected(io_error("rename", from.shown, old_entry.error()));
  auto new_entry = files::open_entry(to.real);
  if (!new_entry) return std::unexpected(io_error("rename", from.shown, new_entry.error()));
  // An existing file under the new name is replaced in one step. Between two file systems the call
  // fails, and no copy is tried in its place. Errors name the old path, also when the new one
  // caused them.
  if (::renameat(old_entry->folder.get(), old_entry->name.c_str(), new_entry->folder.get(), new_entry->name.c_str()) !=
      0)
    return std::unexpected(io_error("rename", from.shown, last_error()));
  return json(nullptr);
}

// Copies a regular file over another (made when missing), as the standard
// library's copy with overwriting does, on the descriptors opened without
// following a link.
Result copy_regular_file(const Target& from, const Target& to) {
  const auto failed = [&from](std::error_code error) { return std::unexpected(io_error("copy", from.shown, error)); };
  auto source = files::open_file(from.real, O_RDONLY);
  if (!source) return failed(source.error());
  struct ::stat source_info {};
  if (::fstat(source->get(), &source_info) != 0) return failed(last_error());
  // Checked on the open descriptor and not on the path, so the answer holds for the very file that
  // is read below.
  if (!S_ISREG(source_info.st_mode)) return failed(std::make_error_code(std::errc::not_supported));
  auto entry = files::open_entry(to.real);
  if (!entry) return failed(entry.error());
  // Opened without O_TRUNC on purpose: source and target may be one file, and truncating at the
  // open would empty it before the comparison below.
  files::Descriptor target = open_at(*entry, O_WRONLY, false);
  // errno still belongs to the open just tried, so no other call may come between. Just a missing
  // file leads to creation; a link or a lack of permission is reported.
  if (!target.is_open() && errno == ENOENT) {
    target = files::Descriptor(::openat(entry->folder.get(), entry->name.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  }
  if (!target.is_open()) return failed(last_error());
  struct ::stat target_info {};
  if (::fstat(target.get(), &target_info) != 0) return failed(last_error());
  // Device and inode together identify a file, so this also catches two hard links to one file,
  // whose paths differ.
  if (target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino)
    return failed(std::make_error_code(std::errc::file_exists));
  if (!S_ISREG(target_info.st_mode)) return failed(std::make_error_code(std::errc::not_supported));
  // Emptied once both ends have passed their checks, so a refused copy leaves the target's content
  // untouched. A copy that fails later leaves the part written so far.
  if (::ftruncate(target.get(), 0) != 0) return failed(last_error());
  while (true) {
    // Reading in pieces of 65536 bytes keeps a large file out of memory. The loop relies on each
    // read going on where the last one stopped and on an empty piece at the end.
    auto chunk = files::read_from(source->get(), 1 << 16);
    if (!chunk) return failed(chunk.error());
    if (chunk->empty()) break;
    if (auto written = files::write_all(target.get(), *chunk); !written) return failed(written.error());
  }
  if (target.close() != 0) return failed(last_error());
  return json(nullptr);
}

Result open_resource(const Target& target, const json& options, Resources& resources) {
  const auto& path = target.shown;
  bool append = flag(options, "append");
  bool truncate = flag(options, "truncate");
  bool create = flag(options, "create");
  bool create_new = flag(options, "createNew");
  // Any option that makes sense just for writing implies it, so {"append": true} is enough. The
  // order matters: reading, on the next line, is the default only when nothing asked for writing.
  bool write = flag(options, "write") || append || create || create_new || truncate;
  bool read = flag(options, "read", !write);
  auto entry = files::open_entry(target.real);
  bool exists = has_entry(entry);
  if (create_new && exists) return std::unexpected(fmt::format("failed to open {}: file exists", path.string()));
  // Append creates a missing file without "create", whereas a plain "write" needs the file to be
  // there.
  if (write && !exists && !create && !create_new && !append)
    return std::unexpected(fmt::format("failed to open {}: no such file", path.string()));
  // The modes of a file stream: writing without reading or appending starts
  // the file afresh; reading and writing keeps it unless truncate is asked.
  int flags = 0;
  // Append wins over truncate when both are given. {"read": true, "write": true} gives O_RDWR and
  // keeps the content, while {"write": true} alone gives O_WRONLY with O_TRUNC.
  if (read && write) flags = O_RDWR | (append ? O_APPEND : truncate ? O_TRUNC : 0);
  else if (write) flags = O_WRONLY | (append ? O_APPEND : O_TRUNC);
  else if (read) flags = O_RDONLY;
  auto file = std::make_shared<Resources::File>();
  file->path = path;
  // With {"read": false} and nothing else neither mode is set; the file is not opened and the call
  // ends in the error below. A missing file opened for reading is not created.
  if (entry && (read || write)) file->fd = open_at(*entry, flags, write && !exists);
  if (!file->fd.is_open()) return std::unexpected(fmt::format("failed to open {}", path.string()));
  // The table now owns the open file. The id goes back to the caller, whose later writes and close
  // refer to it.
  return json(resources.add(std::move(file)));
}

}  // namespace

Result app(std::string_view command, const config::AppConfig& config) {
  if (command == "name") return json(config.product_name);
  if (command == "version") return json(config.version);
  if (command == "identifier") return json(config.identifier);
  return std::unexpected(fmt::format("Command plugin:app|{} not found", command));
}

Result path(std::string_view command, const json& args, const BaseDirs& dirs) {
  try {
    if (command == "join") {
      auto it = args.find("paths");
      if (it == args.end() || !it->is_array()) throw Invalid{"invalid args: missing list \"paths\""};
      sfs::path joined;
      for (const auto& part : *it) {
        if (!part.is_string()) throw Invalid{"invalid args: \"paths\" must hold texts"};
        auto text = part.get<std::string>();
        // Joining an empty text would add a trailing slash, so "a" and "" would give "a/" and not
        // "a".
        if (text.empty()) continue;
        // An absolute part replaces what was joined before it: "a", "/b" and "c" give "/b/c".
        joined /= text;
      }
      // Normalizing works on the text alone, without looking at the disk or following links:
      // "/a/b" and "../c" give "/a/c". The result is no permission; the fs commands check a path
      // themselves.
      return json(joined.lexically_normal().string());
    }
    if (command == "resolve_directory") {
      auto folder = base_dir(dirs, text_arg(args, "directory"));
      if (!folder) throw Invalid{folder.error()};
      sfs::path result = *folder;
      // A "path" that is missing, empty or no text leaves the folder itself as the answer, without
      // an error.
      if (auto p = args.find("path"); p != args.end() && p->is_string() && !p->get<std::string>().empty())
        result /= p->get<std::string>();
      return json(result.lexically_normal().string());
    }
  } catch (const Invalid& invalid) {
    return std::unexpected(invalid.text);
  }
  return std::unexpected(fmt::format("Command plugin:path|{} not found", command));
}

Result fs(std::string_view command, const json& args_in, const BaseDirs& dirs, const PathCheck& allowed,
          Resources& resources) {
  try {
    if (!args_in.is_object()) throw Invalid{"invalid args: expected an object"};
    // A copy, because path and options from the headers are added to it. The options taken below
    // refer into it.
    json args = args_in;
    // A raw-body call names its path and options in the request headers.
    if (auto headers = args_in.find("headers"); headers != args_in.end() && headers->is_object()) {
      // Header values carry the path percent-encoded, hence the decoding. A "path" among the
      // arguments wins over the header, and the result passes through the same checks either way.
      if (auto p = headers->find("path"); p != headers->end() && p->is_string() && !args.contains("path"))
        args["path"] = url::percent_decode(p->get<std::string>());
      if (auto o = headers->find("options"); o != headers->end() && o->is_string() && !args.contains("options")) {
        auto parsed = tessaron::json::parse_strict(o->get_ref<const std::string&>());
        if (!parsed) throw Invalid{"invalid args: the options header is not JSON"};
        args["options"] = std::move(*parsed);
      }
    }
    // Taken after the headers are merged, and args must not be changed from here on, since this
    // reference points into it.
    const json& options = options_of(args);
    if (command == "exists") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      // False is the answer for a missing entry within the scope. A path outside it is an error,
      // so the caller learns nothing about what lies there.
      return json(has_entry(files::open_entry(p.real)));
    }
    if (command == "mkdir") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      return make_folder(p, flag(options, "recursive"), mode_option(options, kFolderMode));
    }
    if (command == "remove") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed, files::LastLink::keep);
      return remove_entry(p, flag(options, "recursive"));
    }
    if (command == "rename") {
      // Each path has its own base option, so a file can be moved from one base folder to another.
      // Both ends are checked before anything is touched.
      auto from = checked(dirs, args, "oldPath", options, "oldPathBaseDir", allowed, files::LastLink::keep);
      auto to = checked(dirs, args, "newPath", options, "newPathBaseDir", allowed, files::LastLink::keep);
      return rename_entry(from, to);
    }
    if (command == "copy_file") {
      auto from = checked(dirs, args, "fromPath", options, "fromPathBaseDir", allowed);
      auto to = checked(dirs, args, "toPath", options, "toPathBaseDir", allowed);
      return copy_regular_file(from, to);
    }
    if (command == "read_file") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      auto fd = files::open_file(p.real, O_RDONLY);
      // Starts as a failure, so a file that could not be opened and one that could not be read
      // meet in the same error below.
      std::expected<std::string, std::error_code> data = std::unexpected(std::error_code());
      if (fd) data = files::read_from(fd->get());
      if (!data) return std::unexpected(fmt::format("failed to read {}: cannot open the file", p.shown.string()));
      // The content goes back as raw bytes and not as JSON, so it need not be valid text.
      return Bytes(data->begin(), data->end());
    }
    if (command == "write_file") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      return write_bytes(p, bytes_arg(args, "data"), options);
    }
    if (command == "open") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      return open_resource(p, options, resources);
    }
    if (command == "write") {
      auto rid = rid_of(args);
      if (!rid) throw Invalid{"invalid args: missing number \"rid\""};
      // No path check is repeated here: it was made when the file was opened, and the write goes
      // to that descriptor wherever its path leads by now.
      auto file = resources.get(*rid);
      if (!file) return std::unexpected(std::string("the resource is not open"));
      auto data = bytes_arg(args, "data");
      std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
      // Bytes go to the descriptor's current position, so successive writes follow one another; a
      // file opened with append gets them at its end.
      if (!files::write_all(file->fd.get(), bytes)) return std::unexpected(fmt::format("failed to write {}", file->path.string()));
      return json(data.size());
    }
  } catch (const Invalid& invalid) {
    return std::unexpected(invalid.text);
  } catch (const json::exception& e) {
    // Reached when the JSON library itself rejects an access, so that its exception also becomes
    // an error answer.
    return std::unexpected(fmt::format("invalid args: {}", e.what()));
  }
  return std::unexpected(fmt::format("Command plugin:fs|{} not found", command));
}

// An update found by a check: its release and, once downloaded, the build.
struct Resources::Update {
  // Filled in before the update gets its id.
  updater::Release release;
  // Guards the build, which a download stores and an install reads, possibly on different threads.
  std::mutex mutex;
  // Empty until a download has succeeded; install refuses to run before that.
  std::optional<std::string> build;
};

namespace {

// Sums the chunks of a download into at most one "Progress" message an
// interval, and the rest when it ends.
class ProgressMessages {
 public:
  // The sender is kept by reference, so it must outlive this object, which lives no longer than
  // one download.
  ProgressMessages(std::uint32_t channel, const ChannelSend& send) : channel_(channel), send_(send) {}
  void started(std::optional<std::uint64_t> length) {
    // The length is null when it is not known beforehand.
    send_(channel_, {{"event", "Started"},
                     {"data", {{"contentLength", length ? nlohmann::ordered_json(*length) : nlohmann::ordered_json()}}}});
    // The interval counts from the start message, so a first chunk arriving at once is held back.
    last_ = std::chrono::steady_clock::now();
  }
  void chunk(std::uint64_t n) {
    pending_ += n;
    auto now = std::chrono::steady_clock::now();
    // With an interval of 100 ms, chunks of 10 bytes at 30, 60 and 110 ms give one message of 30
    // at the last of them. No timer runs: held bytes wait for the next chunk or the end.
    if (now - last_ >= kProgressInterval) flush(now);
  }
  void finished() {
    // The held rest goes out ahead of "Finished", so the lengths the page has added up match the
    // bytes received by then.
    flush(std::chrono::steady_clock::now());
    send_(channel_, {{"event", "Finished"}});
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    // Nothing is sent for zero bytes, so an end right after a message adds no empty one.
    if (pending_ == 0) return;
    send_(channel_, {{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
    last_ = now;
  }
  std::uint32_t channel_;
  const ChannelSend& send_;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

Result download_update(const json& args, const UpdaterSetup& setup, Resources::Update& update, const ChannelSend& send) {
  auto channel = args.find("onEvent");
  // Zero is a valid channel number here, unlike a resource id, which starts at 1.
  if (channel == args.end() || !channel->is_number_integer() || channel->get<std::int64_t>() < 0 ||
      channel->get<std::int64_t>() > 0xFFFFFFFF)
    return std::unexpected(std::string("invalid args: missing number \"onEvent\""));
  ProgressMessages messages(static_cast<std::uint32_t>(channel->get<std::int64_t>()), send);
  // The callbacks refer to the messages object on this stack, so they may be called just while
  // download runs. The last one lets the program's end break off a long transfer.
  auto build = updater::download(setup.settings, update.release,
                                 {[&](std::optional<std::uint64_t> n) { messages.started(n); },
                                  [&](std::uint64_t n) { messages.chunk(n); },
                                  [&] { return setup.stopping->load(); }});
  // A failed download sends no "Finished" and leaves a build from an earlier download in place.
  if (!build) return std::unexpected(std::move(build.error()));
  messages.finished();
  // Locked for the storing alone, not during the transfer, so an install of an earlier build need
  // not wait for the network.
  std::lock_guard lock(update.mutex);
  update.build = std::move(*build);
  return json(nullptr);
}

Result install_update(const UpdaterSetup& setup, Resources::Update& update) {
  // Held for the whole installation, so no download can replace the build while it is being read,
  // and two installs of one update run one after the other.
  std::lock_guard lock(update.mutex);
  if (!update.build) return std::unexpected(std::string(updater::kNotDownloaded));
  if (auto done = updater::install(setup.settings, update.release, *update.build, setup.program); !done)
    return std::unexpected(std::move(done.error()));
  return json(nullptr);
}

}  // namespace

Result updater(std::string_view command, const json& args, const UpdaterSetup& setup, Resources& resources,
               const ChannelSend& send) {
  if (!args.is_object()) return std::unexpected(std::string("invalid args: expected an object"));
  if (command == "check") {
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    if (auto t = args.find("timeout"); t != args.end() && !t->is_null()) {
      // Accepts 1 to 3600000 milliseconds, which is up to one hour. Without the argument it is 30
      // seconds.
      if (!t->is_number_integer() || t->get<std::int64_t>() <= 0 || t->get<std::int64_t>() > 3'600'000)
        return std::unexpected(std::string("invalid args: \"timeout\" must be a number of milliseconds"));
      timeout = std::chrono::milliseconds(t->get<std::int64_t>());
    }
    // A copy, so that a target named in this call does not change the settings shared by later
    // ones.
    updater::Settings settings = setup.settings;
    if (auto t = args.find("target"); t != args.end() && !t->is_null()) {
      if (!t->is_string() || t->get_ref<const std::string&>().empty())
        return std::unexpected(std::string("invalid args: \"target\" must be a text"));
      settings.target = t->get<std::string>();
    }
    auto found = updater::check(settings, timeout, [&setup] { return setup.stopping->load(); });
    if (!found) return std::unexpected(std::move(found.error()));
    // Success without a release: the answer is null and no resource is created, so there is no id
    // to close.
    if (!*found) return json(nullptr);
    auto update = std::make_shared<Resources::Update>();
    update->release = std::move(**found);
    const auto& release = update->release;
    json answer = {{"currentVersion", settings.current_version},
                   {"version", release.version},
                   {"date", release.date ? json(*release.date) : json()},
                   {"notes", release.notes ? json(*release.notes) : json()}};
    // The id stands for the release in the later commands, so the caller need not send the release
    // back. The entry stays until it is closed.
    answer["rid"] = resources.add(std::move(update));
    return answer;
  }
  if (command == "download" || command == "install" || command == "download_and_install") {
    auto rid = rid_of(args);
    if (!rid) return std::unexpected(std::string("invalid args: missing number \"rid\""));
    // This share keeps the update alive through a long download, even if the page closes its id
    // meanwhile.
    auto update = resources.update(*rid);
    if (!update) return std::unexpected(std::string("the update is not open"));
    // "download_and_install" passes through both steps, and a failed download returns before the
    // install. "install" alone depends on a build stored by an earlier call.
    if (command != "install")
      if (auto done = download_update(args, setup, *update, send); !done) return done;
    if (command == "download") return json(nullptr);
    return install_update(setup, *update);
  }
  return std::unexpected(fmt::format("Command plugin:updater|{} not found", command));
}

Result close_resource(const json& args, Resources& resources) {
  auto rid = args.is_object() ? rid_of(args) : std::nullopt;
  if (!rid) return std::unexpected(std::string("invalid args: missing number \"rid\""));
  // Files and updates are closed alike. Closing an id twice is an error the second time.
  if (!resources.close(*rid)) return std::unexpected(std::string("the resource is not open"));
  return json(nullptr);
}

Result opener(std::string_view command, const json& args, const UrlCheck& allowed, const UrlLauncher& launch) {
  if (command != "open_url") return std::unexpected(fmt::format("Command plugin:opener|{} not found", command));
  // The look-up is skipped for arguments that are no object, and the test below checks that first,
  // so the iterator is not read in that case.
  auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string())
    return std::unexpected(std::string("invalid args: missing text \"url\""));
  auto text = url->get<std::string>();
  // A chosen program is refused and not ignored; otherwise the address would open in the default
  // one while the caller believed its choice was followed.
  if (auto with = args.find("with"); with != args.end() && !with->is_null())
    return std::unexpected(std::string("Opening with a chosen program is not supported"));
  // Check and launch get the same text, unchanged in between, so what was allowed is exactly what
  // is opened.
  if (!allowed(text)) return std::unexpected(fmt::format("Not allowed to open url {}", text));
  if (auto done = launch(text); !done) return std::unexpected(done.error());
  return json(nullptr);
}

}  // namespace tessaron::shell::plugins
