/*
 * Declares the collection record and the forms it takes on its way between the interface and the
 * database. CollectionSettings holds what is asked for, Collection the full record, and members
 * and audience have column texts of their own beside their JSON forms. Readers of interface values
 * fail with a plain string, while readers of column texts fail with a StoreError.
 */
#pragma once

// Collection records, their JSON forms and stored column texts.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

enum class CollectionColor { Blue, Amber, Violet, Green, Red, Pink, Slate, Orange, Teal, Lime };
enum class CollectionIcon { Folder, Briefcase, Code, BookOpen, Star, Heart };

// Has to be named, since a value-initialized CollectionColor would be Blue, the first enumerator.
inline constexpr CollectionColor kDefaultCollectionColor = CollectionColor::Violet;

std::string_view as_str(CollectionColor color) noexcept;
std::string_view as_str(CollectionIcon icon) noexcept;
// The result can be none, so a caller that wants a fallback such as kDefaultCollectionColor has to
// apply it.
std::optional<CollectionColor> parse_collection_color(std::string_view text) noexcept;
std::optional<CollectionIcon> parse_collection_icon(std::string_view text) noexcept;

namespace model {
inline constexpr std::string_view owner_role() noexcept { return "owner"; }
inline constexpr std::string_view private_visibility() noexcept { return "private"; }
}  // namespace model

struct CollectionMember {
  std::string email;
  std::string role;

  bool operator==(const CollectionMember&) const = default;
};

struct CollectionAudience {
  std::string kind;
  std::string role;
  std::optional<std::string> enterprise_id;
  // Ids and names are two separate lists; nothing in this type keeps them equally long or in step.
  std::vector<std::string> group_ids;
  std::vector<std::string> group_names;

  // Lists compare element by element, so the same groups in another order make two audiences
  // unequal.
  bool operator==(const CollectionAudience&) const = default;
};

struct Collection {
  std::string id;
  std::string name;
  CollectionColor color = kDefaultCollectionColor;
  std::optional<CollectionIcon> icon;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_email;
  // Visibility and role are free text and start empty, not as "private" or "owner"; whoever fills
  // the record must set them.
  std::string visibility;
  std::string role;
  // Three states: none, false and true. Testing the optional itself tells only whether a value is
  // present, so a stored false would count as true.
  std::optional<bool> can_manage;
  std::optional<CollectionAudience> audience;
  std::vector<CollectionMember> members;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// What the interface asks for when it creates or changes a collection; an
// absent field is left unset.
struct CollectionSettings {
  std::optional<std::string> name;
  std::optional<CollectionColor> color;
  std::optional<CollectionIcon> icon;
  std::optional<std::string> visibility;
  // An empty list that is present differs from an absent one: the first names no members, the
  // second says nothing about them.
  std::optional<std::vector<CollectionMember>> members;
  std::optional<std::string> owner_email;
};

json::Ordered to_json(const Collection& collection);
json::Ordered to_json(const CollectionMember& member);
json::Ordered to_json(const CollectionAudience& audience);
json::Ordered members_to_json(const std::vector<CollectionMember>& members);
json::Ordered collections_to_json(const std::vector<Collection>& collections);

// Readers; failures carry the reader's complaint.
std::expected<CollectionSettings, std::string> read_collection_settings(const json::Value& value);
std::expected<CollectionMember, std::string> read_collection_member(const json::Value& value);
std::expected<std::vector<CollectionMember>, std::string> read_collection_members(const json::Value& value);
std::expected<CollectionAudience, std::string> read_collection_audience(const json::Value& value);
std::expected<CollectionColor, std::string> read_collection_color(const json::Value& value);
std::expected<CollectionIcon, std::string> read_collection_icon(const json::Value& value);

// Stored column texts (`members_json`, `audience_json`); reading refuses a
// key given twice, and a refusal is a Json StoreError.
std::string members_column(const std::vector<CollectionMember>& members);
std::string audience_column(const CollectionAudience& audience);
Result<std::vector<CollectionMember>> members_from_column(std::string_view text);
Result<CollectionAudience> audience_from_column(std::string_view text);

}  // namespace tessaron::items_store_sqlite
