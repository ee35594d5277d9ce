// The file-system plug-in under the program's own grants, as the program
// wires it, against symbolic links planted in the clipboard and drag-out
// folders: links to a file, to a folder and to nothing outside, links in the
// middle of a path, ".." through a link, every path form. Each hostile call is
// refused and leaves both the outside folder and the scope as they were; the
// links that stay inside keep working.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/app/acl.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/shell/plugins.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tessaron;

// Built once, on the first call, and shared by reference for the rest of the run. If building
// fails, the throw leaves the static unset, so the next call tries again and the calling test
// fails with the builder's own message.
const app::acl::Authority& authority() {
  static const app::acl::Authority instance = [] {
    auto built = app::acl::Authority::embedded();
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();
  return instance;
}

// A file that can't be read comes back as "", the same as an empty one, so compare against text
// that is not empty when the file has to exist.
std::string read_text(const fs::path& path) { return tessaron::files::read_file(path).value_or(""); }

// Every entry below a folder, links not entered: its kind, and a file's
// bytes or a link's target.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  // The iterator's default options don't descend into directory links, so a link to the outside
  // folder is listed but not walked. The overload without an error code throws if the folder
  // itself is missing.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    auto name = fs::relative(it->path(), folder).string();
    // The link test has to come first: is_directory() follows links, so a link to a folder would
    // otherwise be recorded as "folder". The target is noted as stored, for example
    // "../../outside", not resolved.
    if (it->is_symlink()) out[name] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[name] = "folder";
    else out[name] = "file " + read_text(it->path());
  }
  return out;
}

// Each test gets its own fixture and temporary root. SetUp() fixes the paths and plants the tree,
// then call() runs one plug-in command against it, reading dirs_ and scope_data_ afresh each time,
// so a test can change them between calls.
class FsLinks : public ::testing::Test {
 protected:
  // The paths must be set before plant(), which deletes and rebuilds whatever they name.
  void SetUp() override {
    outside_ = root_ / "outside";
    dirs_.app_data = root_ / "data";
    dirs_.app_cache = root_ / "cache";
    clipboard_ = dirs_.app_data / "clipboard";
    plant();
  }

  // The folders afresh, with their links.
  void plant() {
    // remove_all deletes links themselves rather than what they point to, and a folder that isn't
    // there is no error, so this works on the first planting as well as on later ones.
    for (const auto& folder : {outside_, dirs_.app_data, dirs_.app_cache}) fs::remove_all(folder);
    // The folders come before the files and links, because neither an ofstream nor create_symlink
    // makes missing parents. app_data and outside_ themselves come into being here as parents.
    fs::create_directories(clipboard_ / "copies/item");
    fs::create_directories(dirs_.app_cache / "drag-out");
    fs::create_directories(outside_ / "folder");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // any command runs.
    std::ofstream(outside_ / "secret") << "outside secret";
    std::ofstream(clipboard_ / "copies/item/asset") << "kept";
    fs::create_symlink(outside_, clipboard_ / "out-dir");
    fs::create_symlink(outside_ / "secret", clipboard_ / "out-file");
    // outside_/new is left uncreated on purpose of the link: a write that followed it would make a
    // new file there, which the comparison of the outside tree would show.
    fs::create_symlink(outside_ / "new", clipboard_ / "dangling");
    fs::create_symlink(outside_ / "new-folder", clipboard_ / "dangling-dir");
    // A relative target counts from the folder holding the link: from data/clipboard, "../.." is
    // the root, so this leads to root/outside.
    fs::create_symlink("../../outside", clipboard_ / "up");  // relative
    fs::create_symlink(outside_, clipboard_ / "copies/item/mid");
    fs::create_symlink(outside_, dirs_.app_cache / "drag-out/out-dir");
    fs::create_symlink(clipboard_ / "copies", clipboard_ / "inner");  // stays inside
  }

  // The program's wiring: the command's grant scope, judged on the path as
  // the plug-in hands it over, resolved.
  shell::plugins::Result call(const std::string& command, const json& args, const std::function<void()>& after_check = {}) {
    // The command name is joined to the plug-in's prefix, giving for example
    // "plugin:fs|write_file". Without a grant the check's error is returned and the plug-in is not
    // run.
    auto grant = authority().check("plugin:fs|" + command, "main", app::acl::Origin::local);
    if (!grant) return std::unexpected(grant.error());
    app::acl::Scope scope = (*grant)->scope.value_or(app::acl::Scope{});
    // An empty scope_data_ means the scope uses the same data folder as the plug-in. Setting it
    // lets a test choose the scope's folder separately from the base folder.
    app::acl::ScopeDirs scope_dirs{scope_data_.empty() ? dirs_.app_data : scope_data_, dirs_.app_cache};
    // The verdict is taken before after_check runs and returned after it, so the plug-in goes on
    // with an answer about a tree that may have changed meanwhile. The hook runs on each check,
    // possibly more than once per command, so it has to tolerate repeats.
    auto allowed = [&](const fs::path& p) {
      bool ok = app::acl::path_allowed(scope, p, scope_dirs, app::acl::PathForm::resolved);
      if (after_check) after_check();
      return ok;
    };
    return shell::plugins::fs(command, args, dirs_, allowed, resources_);
  }

  // Must stay above root_, which is initialised from it: members are initialised in the order they
  // are declared.
  test_support::TempDir temp_{"tessaron-fs-links"};
  const fs::path root_ = temp_.path();
  fs::path outside_, clipboard_, scope_data_;
  shell::plugins::BaseDirs dirs_;
  shell::plugins::Resources resources_;
};

// The bytes 104 and 105 are "hi" in ASCII, the text looked for after a successful write.
json data() { return json::array({104, 105}); }
json base(const char* folder = "AppData") { return {{"baseDir", folder}}; }
// The option names are parameters because commands differ: copy_file takes fromPathBaseDir and
// toPathBaseDir, rename takes oldPathBaseDir and newPathBaseDir.
json both_bases(const char* from, const char* to) { return {{from, "AppData"}, {to, "AppData"}}; }

TEST_F(FsLinks, EveryCommandRefusesLinksLeadingOutAndTouchesNothing) {
  const std::string abs = clipboard_.string();
  struct Case {
    const char* what;
    const char* command;
    json args;
  };
  // The header form carries the path percent-encoded, so clipboard%2Fdangling is
  // clipboard/dangling, and the options as JSON text. The ".." cases matter because folding the
  // text and following the links can disagree: clipboard/up/../outside/secret folds to
  // clipboard/outside/secret, which is inside, but up leads to root/outside, ".." from there is
  // the root, and the path ends at the outside secret.
  const std::vector<Case> cases = {
      // write_file: the body form, the header form, an absolute path, append, createNew
      {"write to a dangling link", "write_file", {{"path", "clipboard/dangling"}, {"data", data()}, {"options", base()}}},
      {"write to a dangling link, headers", "write_file",
       {{"data", json::binary({1})}, {"headers", {{"path", "clipboard%2Fdangling"}, {"options", R"({"baseDir":"AppData"})"}}}}},
      {"write to a dangling link, absolute", "write_file", {{"path", abs + "/dangling"}, {"data", data()}}},
      {"write to a dangling link, absolute in headers", "write_file",
       {{"data", json::binary({1})}, {"headers", {{"path", abs + "/dangling"}}}}},
      {"createNew through a dangling link", "write_file",
       {{"path", "clipboard/dangling"}, {"data", data()}, {"options", {{"baseDir", "AppData"}, {"createNew", true}}}}},
      {"write over a file link", "write_file", {{"path", "clipboard/out-file"}, {"data", data()}, {"options", base()}}},
      {"append to a file link", "write_file",
       {{"path", "clipboard/out-file"}, {"data", data()}, {"options", {{"baseDir", "AppData"}, {"append", true}}}}},
      {"append to a file link, headers", "write_file",
       {{"data", json::binary({1})},
        {"headers", {{"path", "clipboard%2Fout-file"}, {"options", R"({"baseDir":"AppData","append":true})"}}}}},
      {"write into a folder link", "write_file", {{"path", "clipboard/out-dir/new"}, {"data", data()}, {"options", base()}}},
      {"write through a relative link", "write_file", {{"path", "clipboard/up/new"}, {"data", data()}, {"options", base()}}},
      {"write through a link mid-path", "write_file",
       {{"path", "clipboard/copies/item/mid/secret"}, {"data", data()}, {"options", base()}}},
      {"write with .. through a link", "write_file",
       {{"path", "clipboard/out-dir/../data/clipboard/x"}, {"data", data()}, {"options", base()}}},
      {"write with .. after a missing folder, headers", "write_file",
       {{"data", json::binary({1})},
        {"headers", {{"path", "clipboard%2Fmissing%2F..%2Fout-dir%2Fnew"}, {"options", R"({"baseDir":"AppData"})"}}}}},
      // open (create, write, read)
      {"open+create through a dangling link", "open",
       {{"path", "clipboard/dangling"}, {"options", {{"baseDir", "AppData"}, {"write", true}, {"create", true}}}}},
      {"open+append through a dangling link", "open",
       {{"path", "clipboard/dangling"}, {"options", {{"baseDir", "AppData"}, {"append", true}}}}},
      {"open+truncate a file link", "open",
       {{"path", "clipboard/out-file"}, {"options", {{"baseDir", "AppData"}, {"write", true}, {"truncate", true}}}}},
      {"open a folder link's file", "open", {{"path", "clipboard/out-dir/secret"}, {"options", base()}}},
      // copy_file: to a dangling link, into a folder link, from a link out
      {"copy to a dangling link", "copy_file",
       {{"fromPath", "clipboard/copies/item/asset"},
        {"toPath", "clipboard/dangling"},
        {"options", both_bases("fromPathBaseDir", "toPathBaseDir")}}},
      {"copy into a folder link", "copy_file",
       {{"fromPath", "clipboard/copies/item/asset"},
        {"toPath", "clipboard/out-dir/copy"},
        {"options", both_bases("fromPathBaseDir", "toPathBaseDir")}}},
      {"copy from a file link", "copy_file",
       {{"fromPath", "clipboard/out-file"},
        {"toPath", "clipboard/copies/item/stolen"},
        {"options", both_bases("fromPathBaseDir", "toPathBaseDir")}}},
      {"copy from a link mid-path", "copy_file",
       {{"fromPath", "clipboard/copies/item/mid/secret"},
        {"toPath", "clipboard/copies/item/stolen"},
        {"options", both_bases("fromPathBaseDir", "toPathBaseDir")}}},
      {"copy to a dangling link, absolute", "copy_file",
       {{"fromPath", abs + "/copies/item/asset"}, {"toPath", abs + "/dangling"}}},
      // mkdir
      {"mkdir -p with .. to a folder link", "mkdir",
       {{"path", "clipboard/missing/../out-dir/new"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      {"mkdir -p into a folder link", "mkdir",
       {{"path", "clipboard/out-dir/new/deeper"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      {"mkdir -p through a dangling link", "mkdir",
       {{"path", "clipboard/dangling-dir/deeper"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      {"mkdir at a dangling link", "mkdir", {{"path", "clipboard/dangling-dir"}, {"options", base()}}},
      {"mkdir -p through a link mid-path", "mkdir",
       {{"path", "clipboard/copies/item/mid/new"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      {"mkdir -p with .., absolute", "mkdir",
       {{"path", abs + "/missing/../out-dir/new"}, {"options", {{"recursive", true}}}}},
      // read_file and exists: no byte and no existence from outside
      {"read a file link", "read_file", {{"path", "clipboard/out-file"}, {"options", base()}}},
      {"read through a folder link", "read_file", {{"path", "clipboard/out-dir/secret"}, {"options", base()}}},
      {"read through a link mid-path", "read_file", {{"path", "clipboard/copies/item/mid/secret"}, {"options", base()}}},
      {"read with .. through a link", "read_file", {{"path", "clipboard/up/../outside/secret"}, {"options", base()}}},
      {"exists of a file link", "exists", {{"path", "clipboard/out-file"}, {"options", base()}}},
      {"exists through a folder link", "exists", {{"path", "clipboard/out-dir/nothing"}, {"options", base()}}},
      {"exists of a dangling link", "exists", {{"path", "clipboard/dangling"}, {"options", base()}}},
      // remove: the outside file, through either base folder
      {"remove through a folder link", "remove", {{"path", "clipboard/out-dir/secret"}, {"options", base()}}},
      {"remove -r a folder link", "remove",
       {{"path", "clipboard/out-dir"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      {"remove through drag-out's link", "remove", {{"path", "drag-out/out-dir/secret"}, {"options", base("AppCache")}}},
      {"remove -r through a link mid-path", "remove",
       {{"path", "clipboard/copies/item/mid/folder"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      // rename: out of the scope, into it, onto a link
      {"rename into a folder link", "rename",
       {{"oldPath", "clipboard/copies/item/asset"},
        {"newPath", "clipboard/out-dir/moved"},
        {"options", both_bases("oldPathBaseDir", "newPathBaseDir")}}},
      {"rename from a folder link", "rename",
       {{"oldPath", "clipboard/out-dir/secret"},
        {"newPath", "clipboard/copies/item/stolen"},
        {"options", both_bases("oldPathBaseDir", "newPathBaseDir")}}},
      {"rename onto a dangling link", "rename",
       {{"oldPath", "clipboard/copies/item/asset"},
        {"newPath", "clipboard/dangling"},
        {"options", both_bases("oldPathBaseDir", "newPathBaseDir")}}},
      {"rename with .. through a link", "rename",
       {{"oldPath", "clipboard/copies/item/asset"},
        {"newPath", "clipboard/missing/../up/moved"},
        {"options", both_bases("oldPathBaseDir", "newPathBaseDir")}}},
  };
  // Taken from the planting in SetUp(). plant() rebuilds the same files and links under the same
  // root, so one set of snapshots serves the whole table.
  const auto outside_before = tree(outside_);
  const auto data_before = tree(dirs_.app_data);
  const auto cache_before = tree(dirs_.app_cache);
  for (const auto& c : cases) {
    // Planting again keeps anything one case changed from spilling into the next.
    plant();
    auto result = call(c.command, c.args);
    // Any answer counts as allowed, so exists has to fail rather than return false. The else also
    // keeps error() from being called on a result that holds a value, which is undefined. The
    // prefix ties the refusal to the path, not to some other failure.
    if (result) ADD_FAILURE() << c.what << ": allowed";
    else EXPECT_TRUE(result.error().starts_with("forbidden path: ")) << c.what << ": " << result.error();
    // Compared even when the call was refused, since a command could truncate a file or create a
    // parent folder before it fails.
    EXPECT_EQ(tree(outside_), outside_before) << c.what;
    EXPECT_EQ(tree(dirs_.app_data), data_before) << c.what;
    EXPECT_EQ(tree(dirs_.app_cache), cache_before) << c.what;
  }
}

// The steps build on each other: inner is used before it is removed, and the files written later
// are copied, renamed and looked up in turn. ASSERT stops the test where a later step would have
// nothing to work on.
TEST_F(FsLinks, LinksThatStayInsideKeepWorking) {
  // A link inside the clipboard folder to a folder inside it.
  ASSERT_TRUE(call("write_file", {{"path", "clipboard/inner/item/new"}, {"data", data()}, {"options", base()}}));
  // Read by the real path, not through inner, which shows that the write landed in the link's
  // target.
  EXPECT_EQ(read_text(clipboard_ / "copies/item/new"), "hi");
  auto read = call("read_file", {{"path", "clipboard/inner/item/asset"}, {"options", base()}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::get<shell::plugins::Bytes>(*read), (shell::plugins::Bytes{'k', 'e', 'p', 't'}));
  ASSERT_TRUE(call("mkdir", {{"path", "clipboard/inner/made/deep"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
  EXPECT_TRUE(fs::is_directory(clipboard_ / "copies/made/deep"));
  // Removing that link removes the link, not what it leads to.
  ASSERT_TRUE(call("remove", {{"path", "clipboard/inner"}, {"options", base()}}));
  // symlink_status looks at the link itself. A plain exists() would follow it and report on the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(clipboard_ / "inner")));
  EXPECT_EQ(read_text(clipboard_ / "copies/item/asset"), "kept");

  // The data folder itself reached through a link, as the base folder and
  // as the scope's folder.
  fs::create_symlink(dirs_.app_data, root_ / "data-link");
  // clipboard_ keeps the real path, so the checks below read the actual folder while the commands
  // reach it through data-link.
  dirs_.app_data = root_ / "data-link";
  scope_data_ = root_ / "data-link";
  auto written = call("write_file", {{"data", json::binary({7})},
                                     {"headers", {{"path", "clipboard%2Fcopies%2Fitem%2Fvia"}, {"options", R"({"baseDir":"AppData"})"}}}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_text(clipboard_ / "copies/item/via"), "\x07");
  ASSERT_TRUE(call("copy_file", {{"fromPath", "clipboard/copies/item/via"},
                                 {"toPath", "clipboard/copies/item/via2"},
                                 {"options", both_bases("fromPathBaseDir", "toPathBaseDir")}}));
  ASSERT_TRUE(call("rename", {{"oldPath", "clipboard/copies/item/via2"},
                              {"newPath", "clipboard/copies/item/via3"},
                              {"options", both_bases("oldPathBaseDir", "newPathBaseDir")}}));
  EXPECT_EQ(read_text(clipboard_ / "copies/item/via3"), "\x07");
  auto exists = call("exists", {{"path", "clipboard/copies/item/via3"}, {"options", base()}});
  ASSERT_TRUE(exists);
  // Success alone is not enough here: exists also succeeds when its answer is false, so the value
  // is checked too.
  EXPECT_EQ(std::get<json>(*exists), true);
  // Reaching the data folder through a link must not loosen the rule for links below it: out-file
  // still leads outside and is refused.
  EXPECT_FALSE(call("write_file", {{"path", "clipboard/out-file"}, {"data", data()}, {"options", base()}}));
  EXPECT_EQ(read_text(outside_ / "secret"), "outside secret");
}

TEST_F(FsLinks, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  // The check passes on a real folder; before the command acts, the folder
  // is replaced by a link to the outside folder.
  const auto swap = [this] {
    std::error_code error;
    // A command with two paths may be checked twice. Without this return the second run would try
    // to move the link onto item-was, and the throwing rename would break the test.
    if (fs::is_symlink(clipboard_ / "copies/item", error)) return;
    // The real folder has to be moved away first, as create_symlink fails on a name already taken.
    // item-was keeps it for the next case.
    fs::rename(clipboard_ / "copies/item", clipboard_ / "copies/item-was");
    fs::create_symlink(outside_, clipboard_ / "copies/item");
  };
  const auto outside_before = tree(outside_);
  struct Case {
    const char* command;
    json args;
  };
  // secret exists in both folders with different text, so those calls name a real file before and
  // after the swap. The copy's source lies in item-was, which exists only once the swap has run,
  // while its target then leads outside.
  const Case cases[] = {
      {"write_file", {{"path", "clipboard/copies/item/new"}, {"data", data()}, {"options", base()}}},
      {"write_file", {{"path", "clipboard/copies/item/secret"}, {"data", data()}, {"options", base()}}},
      {"open", {{"path", "clipboard/copies/item/new"}, {"options", {{"baseDir", "AppData"}, {"write", true}, {"create", true}}}}},
      {"mkdir", {{"path", "clipboard/copies/item/made/deep"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}},
      {"read_file", {{"path", "clipboard/copies/item/secret"}, {"options", base()}}},
      {"remove", {{"path", "clipboard/copies/item/secret"}, {"options", base()}}},
      {"copy_file", {{"fromPath", "clipboard/copies/item-was/asset"},
                     {"toPath", "clipboard/copies/item/new"},
                     {"options", both_bases("fromPathBaseDir", "toPathBaseDir")}}},
  };
  for (const auto& c : cases) {
    // Put the real folder back for each case.
    if (fs::is_symlink(clipboard_ / "copies/item")) {
      // The link goes first, since a folder can't be renamed onto a link. remove() deletes the
      // link and leaves the outside folder alone.
      fs::remove(clipboard_ / "copies/item");
      fs::rename(clipboard_ / "copies/item-was", clipboard_ / "copies/item");
    }
    // Must follow the restoring above: with the link still in place this would overwrite the
    // outside secret.
    std::ofstream(clipboard_ / "copies/item/secret") << "inside";
    auto result = call(c.command, c.args, swap);
    // Only failure is required, not a particular message. The arguments are printed because
    // write_file appears twice in the table.
    EXPECT_FALSE(result) << c.command << " " << c.args.dump();
    // Only the outside tree is compared, because the swap itself rearranges the data folder.
    EXPECT_EQ(tree(outside_), outside_before) << c.command;
  }
}

}  // namespace
