// The built-in native-format handlers.

#include "tessaron/snapshot/format_handlers.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "excalidraw_scene.hpp"
#include "tessaron/snapshot/rtf.hpp"
#include "tessaron/snapshot/excalidraw.hpp"
#include "tessaron/snapshot/image_preview.hpp"
#include "tessaron/snapshot/format_helpers.hpp"
#include "tessaron/text/base64.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::snapshot {

namespace {

constexpr std::size_t kMaxEmbeddedImageBytes = 8'388'608;
constexpr std::size_t kMaxSceneDataUrlBytes = 16'777'216;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool captured(const Flavor& flavor) { return flavor.status == FormatStatus::captured && flavor.bytes.has_value(); }

template <typename Pred>
bool any_type(std::span<const std::string> type_names, Pred pred) {
  return std::any_of(type_names.begin(), type_names.end(), [&](const std::string& t) { return pred(ascii_lower(t)); });
}

// Decodes standard Base64 (padding required) when the result stays within
// `max_bytes`.
std::optional<std::string> decode_bounded_base64(std::string_view text, std::size_t max_bytes) {
  if (text.size() / 4 * 3 > max_bytes + 2) return std::nullopt;
  auto bytes = text::base64_decode(text);
  if (!bytes || bytes->size() > max_bytes) return std::nullopt;
  return bytes;
}

class Handler : public FormatHandler {
 public:
  Handler(std::string_view id, std::span<const std::string_view> deps) : id_(id), deps_(deps) {}
  std::string_view id() const noexcept override { return id_; }
  std::span<const std::string_view> depends_on() const noexcept override { return deps_; }
  void capture(CaptureContext&) const override {}

 private:
  std::string_view id_;
  std::span<const std::string_view> deps_;
};

constexpr std::array<std::string_view, 1> kOnHtml = {"html"};
constexpr std::array<std::string_view, 1> kOnPlainText = {"plain-text"};
constexpr std::array<std::string_view, 1> kOnTsvTable = {"tsv-table"};

// ---- plain-text ----

class PlainText final : public Handler {
 public:
  PlainText() : Handler("plain-text", {}) {}
  bool matches(std::span<const std::string> type_names, std::span<const Flavor>) const override {
    return std::any_of(type_names.begin(), type_names.end(), [](const std::string& t) {
      return t == "public.text" || t == "NSStringPboardType" || t == "public.utf8-plain-text" ||
             t == "public.utf16-plain-text" || t == "public.utf16-external-plain-text";
    });
  }
  void capture(CaptureContext& context) const override {
    for (const Flavor& flavor : context.flavors) {
      if (!captured(flavor)) continue;
      if (auto text = decode_plain_text(flavor.type, *flavor.bytes)) {
        context.derived.text = std::move(*text);
        return;
      }
    }
  }
};

// ---- image ----

class Image final : public Handler {
 public:
  Image() : Handler("image", {}) {}
  bool matches(std::span<const std::string> type_names, std::span<const Flavor>) const override {
    return std::any_of(type_names.begin(), type_names.end(), [](const std::string& t) { return is_image_flavor(t); });
  }
  void capture(CaptureContext& context) const override {
    auto& seen = context.derived.seen_image_bytes;
    for (const Flavor& flavor : context.flavors) {
      if (!captured(flavor)) continue;
      const std::string& bytes = *flavor.bytes;
      if (std::find(seen.begin(), seen.end(), bytes) != seen.end()) continue;
      seen.push_back(bytes);
      auto png = image_preview(bytes);
      if (!png) continue;
      if (save_preview(context, *png).outcome == PreviewOutcome::failed) return;
    }
  }
};

// ---- html ----

class Html final : public Handler {
 public:
  Html() : Handler("html", {}) {}
  bool matches(std::span<const std::string> type_names, std::span<const Flavor>) const override {
    return std::find(type_names.begin(), type_names.end(), "public.html") != type_names.end();
  }
  void capture(CaptureContext& context) const override {
    auto flavor = std::find_if(context.flavors.begin(), context.flavors.end(),
                               [](const Flavor& f) { return f.type == "public.html" && captured(f); });
    if (flavor == context.flavors.end()) return;
    const std::string& html = *flavor->bytes;
    if (!text::is_valid_utf8(html)) return;
    context.derived.html = rewrite_data_images(html, [&](std::string_view url) -> std::string {
      return replacement(context, url);
    });
  }

 private:
  static std::string replacement(CaptureContext& context, std::string_view url) {
    constexpr std::string_view kMarker = ";base64,";
    const std::size_t marker = url.find(kMarker);
    if (marker == std::string_view::npos || context.error_slot) return std::string(kUnavailableAsset);
    auto bytes = decode_bounded_base64(url.substr(marker + kMarker.size()), kMaxEmbeddedImageBytes);
    if (!bytes) return std::string(kUnavailableAsset);
    auto png = image_preview(*bytes);
    if (!png) return std::string(kUnavailableAsset);
    auto saved = save_preview(context, *png);
    if (saved.outcome != PreviewOutcome::saved) return std::string(kUnavailableAsset);
    return std::string(kAssetScheme) + saved.id;
  }
};

// ---- rtf ----

class Rtf final : public Handler {
 public:
  Rtf() : Handler("rtf", kOnHtml) {}
  bool matches(std::span<const std::string> type_names, std::span<const Flavor>) const override {
    return any_type(type_names, [](const std::string& t) { return t.find("rtf") != std::string::npos; });
  }
  void capture(CaptureContext& context) const override {
    if (context.derived.html) return;
    auto flavor = std::find_if(context.flavors.begin(), context.flavors.end(), [](const Flavor& f) {
      return captured(f) && ascii_lower(f.type).find("rtf") != std::string::npos;
    });
    if (flavor == context.flavors.end()) return;
    const bool rtfd = ascii_lower(flavor->type).find("rtfd") != std::string::npos;
    auto converted = rtf_as_html(*flavor->bytes, rtfd);
    if (!converted) return;
    if (rtfd) {
      std::vector<std::optional<std::string>> replacements;
      for (const auto& attachment : converted->attachments) {
        std::optional<std::string> replacement;
        if (attachment && !context.error_slot) {
          if (auto png = image_preview(*attachment)) {
            auto saved = save_preview(context, *png);
            if (saved.outcome == PreviewOutcome::saved) replacement = std::string(kAssetScheme) + saved.id;
          }
        }
        replacements.push_back(std::move(replacement));
      }
      converted->html = rewrite_image_sources(converted->html, replacements);
    }
    context.derived.html = std::move(converted->html);
  }
};

// ---- tsv-table ----

class TsvTable final : public Handler {
 public:
  TsvTable() : Handler("tsv-table", kOnPlainText) {}
  bool matches(std::span<const std::string>, std::span<const Flavor> flavors) const override {
    return std::any_of(flavors.begin(), flavors.end(),
                       [](const Flavor& f) { return captured(f) && f.bytes->find('\t') != std::string::npos; });
  }
};

// ---- excalidraw ----

class Excalidraw final : public Handler {
 public:
  Excalidraw() : Handler("excalidraw", kOnPlainText) {}
  bool matches(std::span<const std::string> type_names, std::span<const Flavor> flavors) const override {
    if (any_type(type_names, [](const std::string& t) { return t.find("excalidraw") != std::string::npos; })) return true;
    return std::any_of(flavors.begin(), flavors.end(),
                       [](const Flavor& f) { return f.bytes && is_excalidraw(f.type, *f.bytes); });
  }
  void capture(CaptureContext& context) const override {
    std::optional<json::Value> scene;
    for (const Flavor& flavor : context.flavors) {
      if (!captured(flavor)) continue;
      scene = parse_scene(flavor.type, *flavor.bytes);
      if (scene) break;
    }
    if (!scene) return;

    const json::Value& elements = (*scene)["elements"];
    ClipboardStructure structure{ClipboardStructure::Kind::excalidraw, {}, {}};
    for (const json::Value& element : elements) {
      const json::Value* deleted = json::find(element, "isDeleted");
      if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) continue;
      structure.elements.push_back(element);
    }
    context.derived.structure = std::move(structure);

    // The scene without its embedded files, keys in byte order.
    json::Value files;
    if (auto it = scene->find("files"); it != scene->end()) {
      files = std::move(*it);
      scene->erase(it);
    }
    context.derived.text = json::dump(*scene);

    if (!files.is_object()) return;
    std::vector<std::string> file_ids;
    std::unordered_set<std::string> seen;
    for (const json::Value& element : (*scene)["elements"]) {
      const json::Value* id = json::find(element, "fileId");
      if (id == nullptr || !id->is_string()) continue;
      if (seen.insert(id->get<std::string>()).second) file_ids.push_back(id->get<std::string>());
    }
    for (const std::string& id : file_ids) {
      const json::Value* file = json::find(files, id);
      const json::Value* url = file == nullptr ? nullptr : json::find(*file, "dataURL");
      if (url == nullptr || !url->is_string()) continue;
      const std::string& data_url = url->get_ref<const std::string&>();
      const std::size_t comma = data_url.find(',');
      if (comma == std::string::npos || comma <= 10 || !data_url.starts_with("data:image/") ||
          data_url.size() - comma - 1 > kMaxSceneDataUrlBytes) {
        continue;
      }
      auto bytes = decode_bounded_base64(std::string_view(data_url).substr(comma + 1), kMaxEmbeddedImageBytes);
      if (!bytes) continue;
      auto png = image_preview(*bytes);
      if (!png) continue;
      if (save_preview(context, *png).outcome == PreviewOutcome::failed) return;
    }
  }
};

// ---- recognised only ----

class Prefix final : public Handler {
 public:
  enum class Rule { starts_with, contains };
  Prefix(std::string_view id, std::span<const std::string_view> deps, std::string_view needle, Rule rule)
      : Handler(id, deps), needle_(needle), rule_(rule) {}
  bool matches(std::span<const std::string> type_names, std::span<const Flavor>) const override {
    return any_type(type_names, [&](const std::string& t) {
      return rule_ == Rule::starts_with ? t.starts_with(needle_) : t.find(needle_) != std::string::npos;
    });
  }

 private:
  std::string_view needle_;
  Rule rule_;
};

}  // namespace

std::vector<std::unique_ptr<const FormatHandler>> builtin_format_handlers() {
  std::vector<std::unique_ptr<const FormatHandler>> handlers;
  handlers.push_back(std::make_unique<PlainText>());
  handlers.push_back(std::make_unique<Image>());
  handlers.push_back(std::make_unique<Html>());
  handlers.push_back(std::make_unique<Rtf>());
  handlers.push_back(std::make_unique<TsvTable>());
  handlers.push_back(std::make_unique<Excalidraw>());
  handlers.push_back(std::make_unique<Prefix>("office-word", kOnHtml, "com.microsoft.word", Prefix::Rule::starts_with));
  handlers.push_back(std::make_unique<Prefix>("office-excel", kOnTsvTable, "com.microsoft.excel", Prefix::Rule::starts_with));
  handlers.push_back(std::make_unique<Prefix>("figma", std::span<const std::string_view>{}, "figma", Prefix::Rule::contains));
  return handlers;
}

}  // namespace tessaron::snapshot
