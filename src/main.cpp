// The Tessaron program.

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "local_items.hpp"
#include "tessaron/items-store-sqlite/data_dir.hpp"

int main() {
  using namespace tessaron;
  auto data_dir = items_store_sqlite::data_dir::default_data_dir();
  if (!data_dir) {
    fmt::print(stderr, "The data directory could not be resolved\n");
    return 1;
  }
  auto items = local_items::LocalItems::open(*data_dir);
  if (!items) {
    fmt::print(stderr, "{}\n", items.error());
    return 1;
  }
  fmt::print("Item store open at {} (device {})\n", items->database_path().string(), items->device_id());
  return 0;
}
