// The JSON writers of the records a copy carries from the capture to the store.

#include "tessaron/snapshot/item_records.hpp"

namespace tessaron::snapshot {

json::Ordered to_json(const SourceApp& app) {
  json::Ordered out;
  out["id"] = app.id;
  out["name"] = app.name;
  out["iconPng"] = json::nullable(app.icon_png);
  return out;
}

json::Ordered to_json(const ItemFile& file) {
  json::Ordered out;
  out["name"] = file.name;
  out["mimeType"] = json::nullable(file.mime_type);
  out["byteLength"] = file.byte_length;
  out["assetId"] = file.asset_id;
  return out;
}

json::Ordered files_to_json(const std::vector<ItemFile>& files) {
  json::Ordered out = json::Ordered::array();
  for (const ItemFile& file : files) out.push_back(to_json(file));
  return out;
}

}  // namespace tessaron::snapshot
