#pragma once

// The update-feed stand-in for tests: the object-store stand-in's HTTPS
// server (a throwaway certificate authority made when it starts) answering
// under the download host's name, with the manifest and the builds a test
// publishes. Every connection to port 443 goes to it (route()), trusting only
// its authority, so feed and build addresses keep their https:// form.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/test-support/object_store.hpp"

namespace tessaron::test_support {

class UpdateFeed {
 public:
  static constexpr std::string_view kManifestPath = "/updater/latest.json";

  // `other_hosts`: further names the certificate covers, so that a build a
  // manifest places on one of them would be served too.
  explicit UpdateFeed(std::string host = "download.tessaron.test", std::vector<std::string> other_hosts = {})
      : store_(".storage.invalid", with(host, std::move(other_hosts))), host_(std::move(host)) {
    store_.route();
  }

  const std::string& host() const { return host_; }
  std::string origin() const { return "https://" + host_; }
  std::string endpoint() const { return origin() + std::string(kManifestPath); }
  std::string build_url(std::string_view path) const { return origin() + std::string(path); }
  ObjectStore& store() { return store_; }

  // The manifest naming `version` with one build for `target` at `path`.
  static std::string manifest(std::string_view version, std::string_view target, const std::string& url,
                              std::string_view signature, std::optional<std::string> notes = std::nullopt) {
    nlohmann::json m = {{"version", version},
                        {"notes", notes ? nlohmann::json(*notes) : nlohmann::json(nullptr)},
                        {"pub_date", "2026-12-17T08:00:00Z"},
                        {"platforms", {{std::string(target), {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
  }

  void answer_manifest(std::string_view text) { answer_ok(std::string(kManifestPath), text); }
  void answer_ok(const std::string& path, std::string_view body) {
    store_.answer(path, {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n",
                         std::string(body)});
  }
  void answer(const std::string& path, const StoreAnswer& answer) { store_.answer(path, answer); }

  // Publishes the release: the build's bytes at /builds/<version> and the
  // manifest naming them.
  void publish(std::string_view version, std::string_view target, std::string_view build, std::string_view signature,
               std::optional<std::string> notes = std::nullopt) {
    const std::string path = "/builds/" + std::string(version);
    answer_ok(path, build);
    answer_manifest(manifest(version, target, build_url(path), signature, std::move(notes)));
  }

 private:
  static std::vector<std::string> with(const std::string& host, std::vector<std::string> others) {
    others.insert(others.begin(), host);
    return others;
  }

  ObjectStore store_;
  std::string host_;
};

}  // namespace tessaron::test_support
