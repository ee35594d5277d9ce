// Reads the records of the command-surface description and holds native
// writers and readers to them (see record_checks.hpp).
#include "record_checks.hpp"

#include <regex>
#include <utility>

#include "tessaron/files/files.hpp"

namespace tessaron::command_surface {

namespace {

// The capitalised names a TypeScript type uses, string literals left out.
std::vector<std::string> type_names(const std::string& type) {
  // Literals go first, or a capitalised one would pass for a type: `"Text" | ItemFile` must yield
  // ItemFile alone.
  const std::string bare = std::regex_replace(type, std::regex("\"[^\"]*\""), "");
  std::vector<std::string> names;
  const std::regex name("\\b[A-Z][A-Za-z0-9]*\\b");
  // The iterator refers to `bare` and `name` without copying them, so both have to be named locals
  // that outlive the loop. A type used twice is listed twice, and names such as Array come along;
  // load_description sorts out which of them are records.
  for (auto it = std::sregex_iterator(bare.begin(), bare.end(), name); it != std::sregex_iterator(); ++it)
    names.push_back(it->str());
  return names;
}

// For messages: keys a and b give `[a, b]`, and no keys give `[]`.
std::string joined(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
  return out + "]";
}

// Keeps the order of `keys`. compare_object calls it in both directions, once for undescribed keys
// and once for missing ones.
std::vector<std::string> missing_from(const std::vector<std::string>& keys, const std::vector<std::string>& from) {
  std::vector<std::string> out;
  for (const auto& key : keys)
    if (std::find(from.begin(), from.end(), key) == from.end()) out.push_back(key);
  return out;
}

// Declared ahead because the two functions call each other: an object leads to its nested fields,
// and these lead back to objects.
void compare_object(const Description& description, const std::string& name, const json::Ordered& value,
                    const std::string& path, Findings& out);

// Expects `field.nested` to name a record; compare_object skips the fields where it is empty.
void compare_nested(const Description& description, const Field& field, const json::Ordered& value,
                    const std::string& path, Findings& out) {
  // A null has no keys to compare, so it passes whatever the field's type says.
  if (value.is_null()) return;
  if (value.is_array()) {
    // Each element is held to the same record, lists within lists included, and the path gains its
    // index, as in `Item written.files[0]`. An empty list yields no finding.
    for (std::size_t i = 0; i < value.size(); ++i)
      compare_nested(description, field, value[i], path + "[" + std::to_string(i) + "]", out);
    return;
  }
  compare_object(description, field.nested, value, path, out);
}

// Compares the keys and their order; a value's kind matters only where an object is expected. The
// recursion follows the value, not the description, so a record that refers to itself still comes
// to an end.
void compare_object(const Description& description, const std::string& name, const json::Ordered& value,
                    const std::string& path, Findings& out) {
  if (!value.is_object()) {
    out.push_back(path + ": " + name + " is " + value.type_name() + ", not an object");
    return;
  }
  // Not tested against end(): the callers have looked the name up already, and nested names are
  // taken from the description itself.
  const Record& record = description.find(name)->second;
  std::vector<std::string> described;
  for (const Field& field : record.fields) described.push_back(field.key);
  std::vector<std::string> given;
  for (auto it = value.begin(); it != value.end(); ++it) given.push_back(it.key());
  // Comparing the lists whole catches order as well as membership. Given [a, c] against described
  // [a, b], c is not described and b is missing; given [b, a], neither list has an entry and only
  // the order differs.
  if (given != described) {
    const auto extra = missing_from(given, described);
    const auto lacking = missing_from(described, given);
    std::string what = path + ": " + name + " has the keys " + joined(given) + ", described " + joined(described);
    if (!extra.empty()) what += "; not described: " + joined(extra);
    if (!lacking.empty()) what += "; missing: " + joined(lacking);
    if (extra.empty() && lacking.empty()) what += "; the order differs";
    out.push_back(what);
  }
  // Goes on after a mismatch, so differences deeper down are reported in the same run. A missing
  // member was reported above and is passed over here.
  for (const Field& field : record.fields) {
    if (field.nested.empty()) continue;
    auto member = value.find(field.key);
    if (member != value.end()) compare_nested(description, field, *member, path + "." + field.key, out);
  }
}

// Readers take json::Value, while the sample stays json::Ordered so that its key order can be
// compared.
json::Value plain(const json::Ordered& value) { return json::Value::parse(value.dump()); }

// A value no reader of `value`'s key should take: a number for a text, a
// text for anything else.
json::Ordered wrong_kind(const json::Ordered& value) {
  if (value.is_string()) return json::Ordered(7);
  return json::Ordered("not this kind");
}

}  // namespace

std::filesystem::path surface_path() {
  return std::filesystem::path(TESSARON_SOURCE_DIR) / "config" / "command-surface.json";
}

// Works in three passes whose order matters: own fields first, then inherited ones, then the
// nested record of each field, which needs every record and field in place. An unreadable file,
// bad JSON or a missing `records` object comes back as an error text.
std::expected<Description, std::string> load_description(const std::filesystem::path& surface) {
  const auto text = files::read_file(surface);
  if (!text) return std::unexpected("cannot open " + surface.string() + ": " + text.error().message());
  auto read = json::parse_strict(*text);
  if (!read) return std::unexpected(surface.string() + ": " + read.error());
  // `records` and the entries below point into this value, so it has to live as long as the loops.
  const json::Value parsed = std::move(*read);
  const json::Value* records = json::find(parsed, "records");
  if (records == nullptr || !records->is_object()) return std::unexpected(surface.string() + " describes no records");
  Description description;
  for (const auto& [name, entry] : records->items()) {
    Record record;
    if (const json::Value* type = json::find(entry, "type")) {
      record.type = type->get<std::string>();
    } else {
      // A field is a pair of key and type, with a trailing `?` marking an optional key:
      // `["cursor?", "string"]` becomes key `cursor`, optional, type `string`. `nested` stays
      // empty until the last pass.
      for (const auto& field : entry.at("fields")) {
        std::string key = field.at(0).get<std::string>();
        const bool optional = key.ends_with('?');
        if (optional) key.pop_back();
        record.fields.push_back({key, optional, field.at(1).get<std::string>(), ""});
      }
    }
    description.emplace(name, std::move(record));
  }
  // An "extends" record's fields follow the own ones, those not given again.
  for (const auto& [name, entry] : records->items()) {
    const json::Value* base = json::find(entry, "extends");
    if (base == nullptr) continue;
    Record& record = description.at(name);
    for (const Field& field : description.at(base->get<std::string>()).fields) {
      // The record's own field wins, with its own type and optional mark. Own [a, b] and base [b,
      // c] give [a, b, c], the order compare_object then expects.
      const bool given = std::any_of(record.fields.begin(), record.fields.end(),
                                     [&](const Field& own) { return own.key == field.key; });
      if (!given) record.fields.push_back(field);
    }
  }
  for (auto& [name, record] : description) {
    for (Field& field : record.fields) {
      std::vector<std::string> held;
      for (const auto& used : type_names(field.type)) {
        auto it = description.find(used);
        if (it != description.end() && it->second.has_fields()) held.push_back(used);
      }
      // Only a single described record can be followed. With none, or with a union of two,
      // `nested` stays empty and the value is not looked into.
      if (held.size() == 1) field.nested = held.front();
    }
  }
  return description;
}

// An empty result means the writer agrees with the description. A record given only as a type has
// no key list to compare with, so it is a finding too.
Findings check_written(const Description& description, std::string_view record, const json::Ordered& written) {
  Findings out;
  auto it = description.find(record);
  if (it == description.end() || !it->second.has_fields()) {
    out.push_back(std::string(record) + " is not described with fields");
    return out;
  }
  compare_object(description, it->first, written, std::string(record) + " written", out);
  return out;
}

// Starts from a sample the reader accepts, then changes one key at a time, so each refusal can be
// laid to that key.
Findings check_reader(const Description& description, const ReaderCase& reader) {
  Findings out;
  auto it = description.find(reader.record);
  if (it == description.end() || !it->second.has_fields()) {
    out.push_back(reader.record + " is not described with fields");
    return out;
  }
  const Record& record = it->second;
  const std::string& name = reader.record;
  for (const auto* list : {&reader.defaulted, &reader.loose, &reader.unread})
    for (const auto& key : *list)
      if (std::none_of(record.fields.begin(), record.fields.end(), [&](const Field& f) { return f.key == key; }))
        out.push_back(name + ": the case names " + key + ", which the description does not have");
  json::Ordered sample = json::Ordered::parse(reader.sample);
  compare_object(description, name, sample, name + " sample", out);
  // The trials below remove and replace the sample's keys, which tells something only when the
  // sample holds exactly the described ones.
  if (!out.empty()) return out;
  // Done after the comparison, which wants the key present, and before the first read, which would
  // refuse it, as with `audience` in CreateCollectionSettings.
  for (const auto& key : reader.unread) sample.erase(key);
  if (auto refused = reader.read(plain(sample))) {
    out.push_back(name + ": the reader refuses the sample with every described key: " + *refused);
    return out;
  }
  for (const Field& field : record.fields) {
    if (reader.unread.contains(field.key)) continue;
    json::Ordered without = sample;
    without.erase(field.key);
    const auto refused = reader.read(plain(without));
    // A required key must be missed by the reader unless it is listed as defaulted. MoveArgs
    // without `collectionId` must be accepted, for example, though the description requires the
    // key.
    if (!field.optional && !reader.defaulted.contains(field.key)) {
      if (!refused) out.push_back(name + ": without its required key " + field.key + " the reader accepts it");
    } else if (refused) {
      out.push_back(name + ": without its " + (field.optional ? "optional" : "defaulted") + " key " + field.key +
                    " the reader refuses it: " + *refused);
    }
    // No kind is wrong for `unknown`; the trial without the key still applied.
    if (field.type == "unknown") continue;
    json::Ordered wrong = sample;
    // The sample's own value decides the replacement: `"limit": 50` becomes a text and `"cursor":
    // "cursor"` becomes 7.
    wrong[field.key] = wrong_kind(sample[field.key]);
    const bool wrong_refused = reader.read(plain(wrong)).has_value();
    // A loose key must really accept the wrong kind, so an exception that no longer holds is
    // reported.
    if (reader.loose.contains(field.key)) {
      if (wrong_refused) out.push_back(name + ": " + field.key + " is listed as taken as it comes, but a wrong kind is refused");
    } else if (!wrong_refused) {
      out.push_back(name + ": the reader accepts " + field.key + " = " + wrong[field.key].dump() +
                    " (described as " + field.type + "): it does not read the key");
    }
  }
  return out;
}

// Yields the texts of a pure union of literals, so `"a" | "b"` gives a and b. A record with
// fields, or a type with anything else in it such as `"a" | string`, gives an empty list.
std::vector<std::string> literal_values(const Record& record) {
  static const std::regex alternatives("^\\s*\"[^\"]*\"(\\s*\\|\\s*\"[^\"]*\")*\\s*$");
  if (record.has_fields() || !std::regex_match(record.type, alternatives)) return {};
  std::vector<std::string> values;
  const std::regex literal("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(record.type.begin(), record.type.end(), literal); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1].str());
  return values;
}

Findings check_values(const Description& description, std::string_view record, const Reader& read) {
  Findings out;
  auto it = description.find(record);
  // An unknown record and one that is no union of texts both end as an empty list and share one
  // finding.
  const auto values = it == description.end() ? std::vector<std::string>{} : literal_values(it->second);
  if (values.empty()) {
    out.push_back(std::string(record) + " is not described as a union of texts");
    return out;
  }
  for (const auto& value : values)
    if (auto refused = read(json::Value(value)))
      out.push_back(std::string(record) + ": the reader refuses the described \"" + value + "\": " + *refused);
  // A reader that takes any text at all would pass the loop above; this made-up value catches it.
  if (!read(json::Value("not-described")))
    out.push_back(std::string(record) + ": the reader accepts \"not-described\", which the description does not name");
  return out;
}

}  // namespace tessaron::command_surface
