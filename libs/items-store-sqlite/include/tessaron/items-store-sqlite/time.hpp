#pragma once

// ISO 8601 time text in UTC with milliseconds: YYYY-MM-DDTHH:MM:SS.mmmZ.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::items_store_sqlite::time {

// Always 24 characters for the years 0000 to 9999; earlier years read
// "-001" and so on, later ones take more digits (neither parses back).
std::string format_iso(std::int64_t ms);
// The same text appended to `out`.
void append_iso(std::string& out, std::int64_t ms);

// The milliseconds of a time text, or none unless format_iso of the result
// gives back exactly the same text.
std::optional<std::int64_t> parse_iso(std::string_view text);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace tessaron::items_store_sqlite::time
