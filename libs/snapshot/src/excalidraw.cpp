#include "tessaron/snapshot/excalidraw.hpp"

#include "excalidraw_scene.hpp"

namespace tessaron::snapshot {

namespace {

bool is_scene_type(std::string_view type) noexcept {
  return type == "excalidraw" || type == "excalidraw/clipboard" || type == "excalidraw-api/clipboard";
}

}  // namespace

std::optional<json::Value> parse_scene(std::string_view type, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\f' || bytes[i] == '\r' || bytes[i] == ' ')) ++i;
  if (i >= bytes.size() || bytes[i] != '{') return std::nullopt;
  // Copied from another program, the scene may nest without end; one nested
  // deeper than our readers take is no scene (its elements are copied on).
  bool too_deep = false;
  const json::Value::parser_callback_t depth_check = [&too_deep](int depth, json::Value::parse_event_t event,
                                                                 json::Value&) {
    if ((event == json::Value::parse_event_t::object_start || event == json::Value::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= json::kMaxDepth)
      too_deep = true;
    return !too_deep;
  };
  json::Value document = json::Value::parse(bytes.begin(), bytes.end(), depth_check, false);
  if (too_deep || document.is_discarded() || !document.is_object()) return std::nullopt;
  const json::Value* elements = json::find(document, "elements");
  if (elements == nullptr || !elements->is_array()) return std::nullopt;
  for (const json::Value& element : *elements) {
    const json::Value* id = json::find(element, "id");
    const json::Value* kind = json::find(element, "type");
    if (!element.is_object() || id == nullptr || !id->is_string() || kind == nullptr || !kind->is_string()) {
      return std::nullopt;
    }
  }
  if (is_scene_type(type) || type == "application/vnd.excalidraw.clipboard+json") return document;
  const json::Value* own_type = json::find(document, "type");
  if (own_type != nullptr && own_type->is_string() && is_scene_type(own_type->get_ref<const std::string&>())) {
    return document;
  }
  return std::nullopt;
}

bool is_excalidraw(std::string_view type, std::string_view bytes) { return parse_scene(type, bytes).has_value(); }

}  // namespace tessaron::snapshot
