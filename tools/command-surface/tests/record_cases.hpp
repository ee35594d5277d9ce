#pragma once

// The native writers and readers of the described records, each with a
// value at its fullest: every record of config/command-surface.json is held
// here by a writer, a reader or a reader of its texts, reached inside one of
// those, or named unchecked with the reason.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "record_checks.hpp"

namespace tessaron::command_surface {

struct WriterCase {
  std::string record;
  std::string writer;  // which writer, for the test's name
  std::function<json::Ordered()> write;
};

struct ValueCase {
  std::string record;
  Reader read;
};

struct Unchecked {
  std::string record;
  std::string reason;
};

// Test names say which case failed.
inline void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.record << " " << c.writer; }
inline void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.record; }
inline void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.record; }

std::vector<WriterCase> writer_cases();
std::vector<ReaderCase> reader_cases();
std::vector<ValueCase> value_cases();
std::vector<Unchecked> unchecked_records();

}  // namespace tessaron::command_surface
