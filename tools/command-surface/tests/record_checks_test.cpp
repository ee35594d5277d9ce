// The record checks themselves: a field added to one side only (the
// description, and so the interface's types, or the native writer or
// reader) is reported, against the real writers and readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "record_cases.hpp"
#include "record_checks.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace tessaron::command_surface {
namespace {

using testing::Contains;
using testing::HasSubstr;

// Each call reads the file afresh and returns its own map, so a test can change its description
// without another test seeing it. A load error is thrown, which ends the calling test with the
// reason.
Description loaded() {
  auto read = load_description(surface_path());
  if (!read) throw std::runtime_error(read.error());
  return std::move(*read);
}

// The first case with the record's name wins, so a record with several writers gives only its
// first one here. The case is returned as a copy, which callers may change. An unknown name
// throws, so a test cannot pass by checking nothing.
template <class Case>
Case case_of(const std::vector<Case>& cases, std::string_view record) {
  for (const auto& c : cases)
    if (c.record == record) return c;
  throw std::runtime_error("no case for " + std::string(record));
}

Findings written(const Description& d, std::string_view record) {
  return check_written(d, record, case_of(writer_cases(), record).write());
}

// The case's sample with `key` set to `value` after its last key.
ReaderCase with_key(std::string_view record, const std::string& key, json::Ordered value) {
  ReaderCase c = case_of(reader_cases(), record);
  // The ordered type keeps the sample's keys as they stand. Sorting them would make the order
  // check fail for a reason of its own.
  auto sample = json::Ordered::parse(c.sample);
  // A new key lands at the end, matching a field the mutation pushes to the back of the
  // description. A key already present would keep its place and only change its value.
  sample[key] = std::move(value);
  c.sample = sample.dump();
  return c;
}

ReaderCase without_key(std::string_view record, const std::string& key) {
  ReaderCase c = case_of(reader_cases(), record);
  auto sample = json::Ordered::parse(c.sample);
  sample.erase(key);
  c.sample = sample.dump();
  return c;
}

// The record must be described, because the lookup is used unchecked. A key that matches no field
// leaves the description as it was.
void drop_field(Description& d, std::string_view record, std::string_view key) {
  auto& fields = d.find(record)->second.fields;
  std::erase_if(fields, [&](const Field& f) { return f.key == key; });
}

// A change of the description, and the check that must report it; a
// reader's check is given the case's sample changed alike once the
// description is.
struct Mutation {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  std::string name;
  std::string what;
  std::function<void(Description&)> mutate;
  // Called with false before the mutation and true after it. Writer checks ignore the flag, since
  // a writer's output does not depend on the description.
  std::function<Findings(const Description&, bool mutated)> check;
  // A part of one finding; the check may report others beside it.
  std::string expect;
};

// GoogleTest finds this overload by the argument's type and prints the sentence instead of the
// object's bytes.
void PrintTo(const Mutation& m, std::ostream* out) { *out << m.what; }

class OneSidedField : public testing::TestWithParam<Mutation> {};

TEST_P(OneSidedField, IsReported) {
  Description d = loaded();
  const Mutation& m = GetParam();
  // Without this first run, a finding that was there before the mutation could satisfy the
  // expectation below.
  ASSERT_THAT(m.check(d, false), testing::IsEmpty()) << "the unmutated description must pass";
  m.mutate(d);
  EXPECT_THAT(m.check(d, true), Contains(HasSubstr(m.expect))) << m.what;
}

INSTANTIATE_TEST_SUITE_P(
    RecordChecks, OneSidedField,
    testing::Values(
        Mutation{"DescribedNotWritten", "a field described that the writer does not write",
                 [](Description& d) { d.at("Item").fields.push_back({"pinned", false, "boolean", ""}); },
                 [](const Description& d, bool) { return written(d, "Item"); }, "missing: [pinned]"},
        Mutation{"WrittenNotDescribed", "a key the writer writes that is not described",
                 [](Description& d) { drop_field(d, "Item", "derivationKind"); },
                 [](const Description& d, bool) { return written(d, "Item"); }, "not described: [derivationKind]"},
        Mutation{"PlainTextWrittenNotDescribed", "a key of the plain-text writer that is not described",
                 [](Description& d) { drop_field(d, "Item", "contributorEmail"); },
                 [](const Description& d, bool) { return check_written(d, "Item", writer_cases()[1].write()); },
                 "not described: [contributorEmail]"},
        Mutation{"OutOfTheWritersOrder", "two fields described out of the writer's order",
                 [](Description& d) {
                   // The reference matters: swapping in a copy would leave the description
                   // unchanged. The set of keys stays the same, so only the order can be reported.
                   auto& f = d.at("ClipboardWriteResult").fields;
                   std::swap(f[0], f[1]);
                 },
                 [](const Description& d, bool) { return written(d, "ClipboardWriteResult"); }, "the order differs"},
        Mutation{"NestedDescribedNotWritten", "a field described in a record another holds",
                 [](Description& d) { d.at("SourceApp").fields.push_back({"bundle", true, "string", ""}); },
                 [](const Description& d, bool) { return written(d, "Item"); }, "Item written.sourceApp: SourceApp"},
        Mutation{"RequiredNotRead", "a required field described (and sent) that the reader never reads",
                 [](Description& d) { d.at("PageRequest").fields.push_back({"pinned", false, "boolean", ""}); },
                 [](const Description& d, bool mutated) {
                   // The sample gains the key too, so it still fits the description. The finding
                   // then comes from taking pinned out again: the reader accepts that, though the
                   // key is described as required.
                   return check_reader(d, mutated ? with_key("PageRequest", "pinned", true)
                                                  : case_of(reader_cases(), "PageRequest"));
                 },
                 "without its required key pinned the reader accepts it"},
        Mutation{"OptionalNotRead", "an optional field described (and sent) that the reader never reads",
                 [](Description& d) { d.at("ClipboardContent").fields.push_back({"pinned", true, "boolean", ""}); },
                 [](const Description& d, bool mutated) {
                   // Leaving out an optional key is rightly accepted, so that probe shows nothing
                   // here. What gives the reader away is accepting pinned with a value of the
                   // wrong kind.
                   return check_reader(d, mutated ? with_key("ClipboardContent", "pinned", true)
                                                  : case_of(reader_cases(), "ClipboardContent"));
                 },
                 "it does not read the key"},
        Mutation{"ReadNotDescribed", "a key the reader requires that is not described",
                 [](Description& d) { drop_field(d, "DragFile", "assetId"); },
                 [](const Description& d, bool mutated) {
                   // The sample loses assetId along with the description, so the two agree and the
                   // reader's own refusal is what gets reported.
                   return check_reader(d, mutated ? without_key("DragFile", "assetId")
                                                  : case_of(reader_cases(), "DragFile"));
                 },
                 "the reader refuses the sample"},
        Mutation{"TextNotRead", "a text described that the reader refuses",
                 [](Description& d) { d.at("SaveKind").type += " | \"html\""; },
                 [](const Description& d, bool) { return check_values(d, "SaveKind", case_of(value_cases(), "SaveKind").read); },
                 "refuses the described \"html\""}),
    [](const auto& p) { return p.param.name; });

// The same through a changed copy of the description file, as a change of
// the file alone would be.
TEST(RecordChecks, AFieldAddedToTheFileOnlyIsReported) {
  auto text = files::read_file(surface_path());
  ASSERT_TRUE(text.has_value());
  auto surface = json::Ordered::parse(*text);
  // In the file a field is an array of its key and type, unlike the Field struct the mutations
  // above push.
  surface["records"]["Collection"]["fields"].push_back(json::Ordered::array({"pinned", "boolean"}));
  test_support::TempDir dir("command-records");
  const auto copy = dir.path() / "command-surface.json";
  // The unnamed stream closes at the end of this statement, so the whole text is written before
  // the copy is loaded.
  std::ofstream(copy) << surface.dump(2);
  auto changed = load_description(copy);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_THAT(written(*changed, "Collection"), Contains(HasSubstr("missing: [pinned]")));
  // The unchanged file passes with the same writer, so the finding above comes from the added
  // field alone.
  EXPECT_THAT(written(loaded(), "Collection"), testing::IsEmpty());
}

TEST(RecordChecks, ACaseNamingAnUndescribedKeyIsReported) {
  ReaderCase c = case_of(reader_cases(), "DragFile");
  // DragFile has no described key of this name. Reporting it keeps a misspelt or outdated entry in
  // a case's lists from going unnoticed.
  c.defaulted.insert("path");
  EXPECT_THAT(check_reader(loaded(), c), Contains(HasSubstr("names path, which the description does not have")));
}

}  // namespace
}  // namespace tessaron::command_surface
