// A tag's pages on a kept history file, the tag's items all among the oldest
// beside a tag spread over the whole list: the first page and the page
// after it by cursor, unscoped, in the Inbox, in a named collection and in
// both together, each read timed on the store itself.
//
//   TESSARON_TAG_FILE=<a copy of a seeded history>
//   TESSARON_TAG_OLDEST=<a file of item ids, one a line> build/bin/tag_spread_bench
//
// The ids (the oldest items, say) get the tag "old project" through the
// store's own calls the first time; a later run finds them tagged. The
// spread tag is TESSARON_TAG_SPREAD ("tag1"), the named collection
// TESSARON_TAG_COLLECTION ("collection0__________"), the runs of each read
// TESSARON_TAG_RUNS (7).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/store.hpp"

namespace {

using namespace tessaron::items_store_sqlite;
using Steady = std::chrono::steady_clock;

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

constexpr const char* kOldTag = "old project";

}  // namespace

int main() {
  const std::string file = env("TESSARON_TAG_FILE", "");
  if (file.empty()) {
    std::fprintf(stderr, "TESSARON_TAG_FILE names no file\n");
    return 2;
  }
  auto store = SqliteItemStore::open(file, OpenOptions{});
  if (!store) {
    std::fprintf(stderr, "open: %s\n", store.error().message().c_str());
    return 1;
  }
  auto tags = store->list_tags();
  if (!tags) return 1;
  if (std::find(tags->begin(), tags->end(), kOldTag) == tags->end()) {
    std::ifstream ids(env("TESSARON_TAG_OLDEST", ""));
    std::string id;
    int n = 0;
    const auto start = Steady::now();
    while (std::getline(ids, id)) {
      if (id.empty()) continue;
      if (auto s = store->attach_tag(id, kOldTag); !s) {
        std::fprintf(stderr, "attach %s: %s\n", id.c_str(), s.error().message().c_str());
        return 1;
      }
      ++n;
    }
    std::printf("tagged %d items in %.1f s\n", n, std::chrono::duration<double>(Steady::now() - start).count());
  }
  const int runs = std::atoi(env("TESSARON_TAG_RUNS", "7").c_str());
  const std::string collection = env("TESSARON_TAG_COLLECTION", "collection0__________");
  struct Scope {
    const char* name;
    tessaron::json::Value value;
  };
  const std::vector<Scope> scopes = {{"unscoped", nullptr},
                                     {"inbox", tessaron::json::Value{{"id", "default"}}},
                                     {"collection", tessaron::json::Value{{"id", collection}}},
                                     {"several", tessaron::json::Value::array()}};
  for (const std::string& tag : {std::string(kOldTag), env("TESSARON_TAG_SPREAD", "tag1")}) {
    for (const Scope& scope : scopes) {
      ItemsFilter filter;
      filter.tags = {tag};
      if (scope.value.is_array()) {
        filter.collections = std::vector<tessaron::json::Value>{tessaron::json::Value{{"id", "default"}},
                                                                tessaron::json::Value{{"id", collection}}};
      } else if (!scope.value.is_null()) {
        filter.collection = scope.value;
      }
      for (const bool by_cursor : {false, true}) {
        std::vector<double> ms;
        std::size_t got = 0;
        for (int r = 0; r < runs; ++r) {
          PageRequest request;
          if (by_cursor) {
            auto first = store->get_items_page(PageRequest{}, filter);
            if (!first) return 1;
            if (!first->next_cursor) break;
            request.cursor = first->next_cursor;
          }
          const auto start = Steady::now();
          auto page = store->get_items_page(request, filter);
          ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
          if (!page) {
            std::fprintf(stderr, "page: %s\n", page.error().message().c_str());
            return 1;
          }
          got = page->items.size();
        }
        if (ms.empty()) {
          std::printf("%-12s %-10s %-7s one page only\n", tag.c_str(), scope.name, by_cursor ? "cursor" : "first");
          continue;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-12s %-10s %-7s median %9.3f ms  (%.3f-%.3f)  rows %zu\n", tag.c_str(), scope.name,
                    by_cursor ? "cursor" : "first", ms[ms.size() / 2], ms.front(), ms.back(), got);
      }
    }
  }
  return 0;
}
