// Downloads of the web view: a file the interface offers from its own
// object URL is saved in the user's download folder under a free name.

#include "gtk_shell_impl.hpp"

#include <filesystem>
#include <system_error>

#include "tessaron/files/names.hpp"
#include "tessaron/platform/callback.hpp"

namespace tessaron::shell {

namespace {

// A download goes to the user's download folder (the home folder without
// one) under its suggested name made safe, or under that name with " (n)"
// when a file of it is already there: an earlier file is never replaced.
gboolean decide_destination(WebKitDownload* download, const gchar* suggested) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path folder = special != nullptr ? special : g_get_home_dir();
  const std::string name = files::free_file_name(suggested != nullptr ? suggested : "", [&](const std::string& n) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(folder / n, ec));
  });
  const std::string path = (folder / name).string();
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    log()->warn("A download has no place to go: {}", path);
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  log()->info("Saving a download as {}", path);
  return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  return platform::callback_boundary("A download's destination", gboolean{TRUE}, [&] {
    return decide_destination(download, suggested);
  });
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
  log()->warn("A download failed: {}", error != nullptr ? error->message : "unknown error");
}

}  // namespace

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", as_callback(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", as_callback(on_download_failed), nullptr);
}

}  // namespace tessaron::shell
