/*
 * Turns a position made of an update time and an id into opaque text and back. encode wraps both
 * in a JSON object and writes it as unpadded URL-safe base64; decode undoes this step by step and
 * returns nullopt at the first thing that does not fit. The time goes in as text but comes out as
 * the milliseconds that time::parse_iso reads from it.
 */
#include "tessaron/items-store-sqlite/cursor.hpp"

#include "tessaron/items-store-sqlite/time.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/text/base64.hpp"

namespace tessaron::items_store_sqlite::cursor {

namespace {

bool is_url_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Dot and colon are allowed on top of the URL-safe set.
bool is_cursor_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    if (!is_url_safe(c) && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

Result<std::string> encode(std::string_view updated_at, std::string_view id) {
  json::Ordered object;
  try {
    object["updatedAt"] = updated_at;
    object["id"] = id;
    // dump() throws on text that is not valid UTF-8, which the handler below turns into a Json
    // error.
    return text::base64_encode(object.dump(), text::Base64Alphabet::UrlSafe, text::Base64Padding::Forbidden);
  } catch (const json::Ordered::exception& e) {
    return std::unexpected(StoreError::json(e.what()));
  }
}

std::optional<Position> decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_url_safe(c)) return std::nullopt;
  }
  auto bytes = text::base64_decode(text, text::Base64Alphabet::UrlSafe, text::Base64Padding::Forbidden);
  if (!bytes) return std::nullopt;
  auto value = json::parse_strict(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* updated = json::find(*value, "updatedAt");
  const json::Value* id = json::find(*value, "id");
  if (updated == nullptr || !updated->is_string() || id == nullptr || !id->is_string()) return std::nullopt;
  const auto& id_text = id->get_ref<const std::string&>();
  if (!is_cursor_id(id_text)) return std::nullopt;
  auto ms = time::parse_iso(updated->get_ref<const std::string&>());
  if (!ms) return std::nullopt;
  return Position{id_text, *ms};
}

}  // namespace tessaron::items_store_sqlite::cursor
