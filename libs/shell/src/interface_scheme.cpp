// Serving the interface: the embedded files under "tessaron://localhost"
// with their content-security policy, and the asset protocol's files the
// program's scope allows, read in their link-free form.

#include "gtk_shell_impl.hpp"

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <utility>

#include <libsoup/soup.h>

#include "tessaron/files/links.hpp"
#include "tessaron/platform/callback.hpp"
#include "tessaron/url/encoding.hpp"

namespace tessaron::shell {

namespace {

// Host and raw path of "scheme://host/path?query#fragment".
std::pair<std::string, std::string> split_uri(std::string_view uri) {
  auto start = uri.find("://");
  if (start == std::string_view::npos) return {};
  auto rest = uri.substr(start + 3);
  auto slash = rest.find('/');
  std::string host(rest.substr(0, slash));
  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto end = path.find_first_of("?#");
  if (end != std::string::npos) path.resize(end);
  return {host, path};
}

}  // namespace

bool is_interface_uri(std::string_view uri) {
  std::string origin(kInterfaceOrigin);
  return uri == origin || uri.starts_with(origin + "/");
}

// An object URL the interface's own page made ("blob:" and its origin).
bool is_interface_blob_uri(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) && uri.substr(kBlob.size()).starts_with(std::string(kInterfaceOrigin) + "/");
}

namespace {

void finish_with(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body moves to the heap because the stream reads it after this function has returned. The
  // bytes object points into the string without copying, and its free function deletes the string
  // with the last reference.
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The response takes ownership of this header list, so it is not freed here, unlike the three
  // objects below, whose references this function gives back.
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(list, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, list);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A request whose serving failed is answered, so the page never waits on it.
void serve_or_fail(WebKitURISchemeRequest* request, std::string_view what, const std::function<void()>& serve) {
  // Set as the last step of the job, so it stays false when serve leaves by an exception. A
  // refusal that serve answered itself counts as served and gets no second answer.
  bool served = false;
  platform::callback_boundary(what, [&] {
    serve();
    served = true;
  });
  if (!served) finish_error(request, "Internal error");
}

}  // namespace

void on_interface_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_or_fail(request, "An interface request", [&] { static_cast<Shell::Impl*>(data)->serve_interface(request); });
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_or_fail(request, "An asset request", [&] { static_cast<Shell::Impl*>(data)->serve_asset(request); });
}

void Shell::Impl::serve_interface(WebKitURISchemeRequest* request) {
  auto [host, path] = split_uri(webkit_uri_scheme_request_get_uri(request));
  if (host != "localhost") {
    finish_error(request, "Unknown host");
    return;
  }
  // The path is handed over as it stood in the address, still percent-encoded and with its leading
  // slash.
  auto document = assets::resolve(*options.assets, path);
  if (!document) {
    log()->error("Could not serve {}: {}", path, document.error());
    finish_error(request, document.error());
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  // A policy governs a document, so other kinds of file go out without the header. It is built for
  // each answer, since the inline script hashes differ from one document to the next.
  if (document->html) {
    std::vector<std::string_view> hashes(options.assets->script_hashes.begin(), options.assets->script_hashes.end());
    for (auto hash : options.assets->inline_hashes_of(document->key)) hashes.push_back(hash);
    headers.emplace_back("Content-Security-Policy", config::policy_header(options.config->csp, hashes));
  }
  finish_with(request, 200, document->content_type, std::move(document->body), headers);
}

void Shell::Impl::serve_asset(WebKitURISchemeRequest* request) {
  auto [host, raw_path] = split_uri(webkit_uri_scheme_request_get_uri(request));
  // One leading slash is the address's own and is dropped before decoding: "/%2Fhome%2Fa.png"
  // becomes "%2Fhome%2Fa.png" and then "/home/a.png". With "/home/a.png" the rest is "home/a.png",
  // which is relative and refused below.
  std::filesystem::path file(url::percent_decode(raw_path.empty() ? raw_path : raw_path.substr(1)));
  // The interface's page has another origin than the asset scheme, so its scripts could not read
  // an answer without this header. The refusals carry it too, which lets the page see their
  // status.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", std::string(kInterfaceOrigin)}};
  // The file is judged and read in its link-free form, opened without
  // following a link, so a link swapped in after the check is never read.
  auto resolved = file.is_absolute() ? files::resolve_links(file) : std::unexpected(std::error_code());
  // With no check set every file is refused. The check gets the resolved path, not the one the
  // page asked for.
  if (!resolved || !options.asset_allowed || !options.asset_allowed(*resolved)) {
    log()->warn("Asset protocol refused {}", file.string());
    finish_with(request, 403, "text/plain", "Forbidden", headers);
    return;
  }
  auto opened = files::open_file(*resolved, O_RDONLY);
  auto read = opened ? files::read_from(opened->get()) : std::unexpected(opened.error());
  if (!read) {
    finish_with(request, 404, "text/plain", "Not found", headers);
    return;
  }
  std::string body = std::move(*read);
  gboolean uncertain = FALSE;
  // The guess weighs the file's name and its content, so it has to run before the body is moved
  // into the answer.
  gchar* type = g_content_type_guess(resolved->c_str(), reinterpret_cast<const guchar*>(body.data()), body.size(), &uncertain);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string content_type = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  finish_with(request, 200, content_type, std::move(body), headers);
}

}  // namespace tessaron::shell
