// The native side's writers and readers of the records that cross to the
// interface, held to their one description in config/command-surface.json
// (from which the interface's types are generated): a field added on one
// side only fails here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "record_cases.hpp"
#include "record_checks.hpp"

namespace tessaron::command_surface {
namespace {

using testing::IsEmpty;

const Description& description() {
  static const Description loaded = [] {
    auto read = load_description(surface_path());
    if (!read) throw std::runtime_error(read.error());
    return std::move(*read);
  }();
  return loaded;
}

std::string test_name(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

class WrittenRecord : public testing::TestWithParam<WriterCase> {};

TEST_P(WrittenRecord, HasTheDescribedKeysInOrder) {
  EXPECT_THAT(check_written(description(), GetParam().record, GetParam().write()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Records, WrittenRecord, testing::ValuesIn(writer_cases()),
                         [](const auto& p) { return test_name(p.param.record + "_" + p.param.writer); });

class ReadRecord : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReadRecord, TakesEveryDescribedKey) { EXPECT_THAT(check_reader(description(), GetParam()), IsEmpty()); }

INSTANTIATE_TEST_SUITE_P(Records, ReadRecord, testing::ValuesIn(reader_cases()),
                         [](const auto& p) { return test_name(p.param.record); });

class ReadTexts : public testing::TestWithParam<ValueCase> {};

TEST_P(ReadTexts, TakesTheDescribedTextsOnly) {
  EXPECT_THAT(check_values(description(), GetParam().record, GetParam().read), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Records, ReadTexts, testing::ValuesIn(value_cases()),
                         [](const auto& p) { return test_name(p.param.record); });

// A record added to the description is held by a case here, or named
// unchecked with its reason.
TEST(Records, EveryDescribedRecordIsHeldOrNamedUnchecked) {
  std::set<std::string> held;
  for (const auto& c : writer_cases()) held.insert(c.record);
  for (const auto& c : reader_cases()) held.insert(c.record);
  for (const auto& c : value_cases()) held.insert(c.record);
  // What a held record holds is checked with it.
  std::vector<std::string> open(held.begin(), held.end());
  while (!open.empty()) {
    const std::string name = open.back();
    open.pop_back();
    for (const Field& field : description().at(name).fields)
      if (!field.nested.empty() && held.insert(field.nested).second) open.push_back(field.nested);
  }
  std::set<std::string> unchecked;
  for (const auto& entry : unchecked_records()) {
    EXPECT_TRUE(description().contains(entry.record)) << entry.record << " is named unchecked but not described";
    EXPECT_FALSE(held.contains(entry.record)) << entry.record << " is named unchecked but a case holds it";
    unchecked.insert(entry.record);
  }
  for (const auto& [name, record] : description())
    EXPECT_TRUE(held.contains(name) || unchecked.contains(name))
        << name << " is described, but no writer or reader here holds it and it is not named unchecked";
}

}  // namespace
}  // namespace tessaron::command_surface
