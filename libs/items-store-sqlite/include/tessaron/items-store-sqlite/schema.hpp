#pragma once

// The database schema and its migrations: the version this build writes and
// the steps that bring an older file up to it (the tables are described in
// schema.cpp).

#include <cstdint>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::schema {

inline constexpr std::int64_t kCurrentVersion = 15;

// Brings the database to the current version, every missing step in one
// immediate transaction; a failure leaves the file at the version it had, and
// a newer schema is refused untouched.
Status migrate(sql::Connection& connection);

// Migrates only up to `target` (for building older databases in tests and tools).
Status migrate_to(sql::Connection& connection, std::int64_t target);

}  // namespace tessaron::items_store_sqlite::schema
