#pragma once

// The statements a store connection runs while a function runs, as the
// store's tests check the ways its reads take.

#include <sqlite3.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::testing {

// The SQL of every statement run on a connection while a function runs, its
// values written in (sqlite3_expanded_sql), each text once.
inline std::set<std::string> statements_run(sql::Connection& db, const std::function<void()>& fn) {
  std::set<std::string> out;
  auto trace = [](unsigned, void* context, void* statement, void* sql_text) -> int {
    const std::string_view text = static_cast<const char*>(sql_text);
    if (text.starts_with("--")) return 0;  // a trigger's statement
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (expanded != nullptr) {
      static_cast<std::set<std::string>*>(context)->insert(expanded);
      sqlite3_free(expanded);
    }
    return 0;
  };
  sqlite3_trace_v2(db.raw(), SQLITE_TRACE_STMT, trace, &out);
  fn();
  sqlite3_trace_v2(db.raw(), 0, nullptr, nullptr);
  return out;
}

}  // namespace tessaron::items_store_sqlite::testing
