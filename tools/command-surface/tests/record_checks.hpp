#pragma once

// The records of config/command-surface.json as the native side's tests read
// them, and the checks that hold a native writer's output and a native
// reader's answers to a record's description. Each check answers its
// findings, one line each; none means the native side and the description
// (and so the interface's generated types) agree.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tessaron/json/json.hpp"

namespace tessaron::command_surface {

struct Field {
  std::string key;
  bool optional = false;  // the key may be absent
  std::string type;       // its TypeScript type
  // The described record with fields its value holds (itself, or as the
  // elements of an array), empty when none.
  std::string nested;
};

struct Record {
  std::vector<Field> fields;  // in the described order, an "extends" record's after the own
  std::string type;           // the TypeScript type of a record described by "type"
  bool has_fields() const { return type.empty(); }
};

using Description = std::map<std::string, Record, std::less<>>;
using Findings = std::vector<std::string>;

// The "records" of a command-surface file, refused with the reason when the
// file holds none the checks can read.
std::expected<Description, std::string> load_description(const std::filesystem::path& surface);
// This repository's config/command-surface.json.
std::filesystem::path surface_path();

// What a writer gave for a record: an object with the described keys in
// their order, each nested record likewise.
Findings check_written(const Description& description, std::string_view record, const json::Ordered& written);

// A reader's answer to a value: none when it accepts it, its complaint when
// it refuses it.
using Reader = std::function<std::optional<std::string>(const json::Value&)>;

template <class Read>
Reader reader_of(Read read) {
  return [read](const json::Value& value) -> std::optional<std::string> {
    auto answer = read(value);
    if (answer) return std::nullopt;
    if constexpr (std::is_convertible_v<decltype(answer.error()), std::string>) {
      return std::string(answer.error());
    } else {
      return std::string("refused");
    }
  };
}

struct ReaderCase {
  std::string record;
  // A value with every described key in its order and no null: what the
  // interface may send at its fullest.
  std::string sample;
  Reader read;
  // Required keys the reader takes a default for when they are absent.
  std::set<std::string> defaulted = {};
  // Keys whose value the reader takes as it comes, of any kind.
  std::set<std::string> loose = {};
  // Keys the reader does not take at all (left out of the probes).
  std::set<std::string> unread = {};
};

// Holds a reader to its record: the sample has the described keys in order
// and is accepted; without a required key it is refused, without an
// optional one accepted; with any key of a described type holding a value
// of the wrong kind it is refused (a reader that never reads the key
// accepts it). The case's lists must name described keys.
Findings check_reader(const Description& description, const ReaderCase& reader);

// The texts of a record described as a union of string literals, none when
// its type is anything else.
std::vector<std::string> literal_values(const Record& record);

// A reader of such a record accepts each of its texts and refuses another.
Findings check_values(const Description& description, std::string_view record, const Reader& read);

}  // namespace tessaron::command_surface
