#pragma once

// The item, tag, collection, sync and local MCP commands, and the start-up
// steps that open the store and start the change poller.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/items_service/items_service.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/items-store-sqlite/model.hpp"

namespace tessaron::items_service {

// The argument "item" of items_create, as the interface sends it: the store's
// NewItem with the item source not yet read.
struct CreateItem : items_store_sqlite::ItemFields {
  std::optional<std::string> content_type;
  std::optional<nlohmann::json> item_source;

  bool operator==(const CreateItem&) const = default;
};

// An object, or an array of the fourteen values in order.
std::expected<CreateItem, std::string> read_create_item(const nlohmann::json& value);

// The store's input: every field moved over, the item source read and checked.
std::expected<items_store_sqlite::NewItem, ItemsError> new_item_from(CreateItem item);

// Observed sources pass only under the capture settings that observed them.
bool item_source_allowed(const std::optional<items_store_sqlite::ItemSource>& source, const app::state::AppState& state);

struct CreateCollectionRequest {
  std::string id;
  items_store_sqlite::CollectionSettings settings;
};

std::expected<CreateCollectionRequest, std::string> read_create_collection_request(const nlohmann::json& value);

// Registers every command of the items service and the local MCP commands.
void register_commands(app::Dispatcher& dispatcher);

// Adds the start-up steps that resolve the data folder, open the store,
// start the change poller and register the store as managed state.
void add_setup_steps(app::Setup& setup, std::chrono::milliseconds poll_interval = std::chrono::seconds(1));

// Both of the above.
void install(app::Core& core);

}  // namespace tessaron::items_service
