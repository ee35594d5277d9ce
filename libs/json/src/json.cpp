// Strict parsing, compact writing, and the member readers with their
// complaint texts.
#include "tessaron/json/json.hpp"

#include <vector>

#include "tessaron/text/utf.hpp"

namespace tessaron::json {

namespace {

// Builds a Value like the library's own DOM parser, but refuses an object
// that names a key twice and nesting deeper than kMaxDepth.
class StrictBuilder final : public nlohmann::json_sax<Value> {
 public:
  // `root` is filled in place and `stack_` points into it, so it must outlive the builder and stay
  // where it is during the parse.
  explicit StrictBuilder(Value& root) : root_(root) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t& v) override { return put(Value::binary(std::move(v))); }

  // The depth is checked before the object is placed: with 512 containers open the next one is
  // refused, while a scalar inside the 512th still passes. Returning false from a callback stops
  // the parser.
  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    Value* container = place(Value(Value::value_t::object));
    if (container == nullptr) return false;
    stack_.push_back(container);
    return true;
  }
  bool key(string_t& k) override {
    Value& object = *stack_.back();
    if (object.contains(k)) {
      error_ = "duplicate key \"" + k + "\"";
      return false;
    }
    // Held until the value arrives. `place` uses it up as soon as a nested container starts, so
    // one pending key is enough at any depth.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    Value* container = place(Value(Value::value_t::array));
    if (container == nullptr) return false;
    stack_.push_back(container);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // The parser quotes what it last read, which may be broken UTF-8: the
    // complaint is answered and logged, so it is made valid text here.
    error_ = text::to_valid_utf8(ex.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // `place` answers a pointer to the stored value and never null, so a scalar always lets the
  // parse go on.
  bool put(Value v) { return place(std::move(v)) != nullptr; }

  // `stack_` holds just the open containers, so its size is the current depth. The complaint is
  // set here because the parser does not call `parse_error` when a callback returns false.
  bool too_deep() {
    if (stack_.size() < kMaxDepth) return false;
    error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return true;
  }

  // Stores the value at the current position: as the root when nothing is open, else in the
  // innermost container. Growing an array may move its elements, but values are only added to the
  // innermost container, whose earlier children are already closed, so no pointer in `stack_` is
  // left dangling.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // `emplace` would keep an existing entry and drop the new value. `key` has already refused
    // duplicates, so the insertion takes place.
    auto [it, inserted] = parent.emplace(std::move(pending_key_), std::move(v));
    return &it.value();
  }

  Value& root_;
  // The open containers, outermost first. They are owned by the tree under `root_`, not by this
  // vector.
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> parse_strict(std::string_view text) {
  // Inside a string a NUL byte is a control character the parser refuses;
  // outside one it would end the text early and hide what follows.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("invalid NUL byte at offset " + std::to_string(nul));
  Value root;
  StrictBuilder builder(root);
  // The final `true` makes the parser demand the end of the text after the value, so `{} x` is an
  // error rather than an empty object.
  const bool ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  // A half-built `root` is dropped on failure, so callers never see part of a document.
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return root;
}

std::expected<Value, std::string> parse_message(std::string_view text, std::size_t max_bytes) {
  // The limit is inclusive: a text of exactly `max_bytes` is read.
  if (text.size() > max_bytes) return std::unexpected("message larger than " + std::to_string(max_bytes) + " bytes");
  return parse_strict(text);
}

// `replace` puts U+FFFD in place of invalid UTF-8, where the library's default handler would
// throw.
std::string dump(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string dump(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

bool is_integer(const Value& value) noexcept { return value.is_number_integer(); }

// The parser stores non-negative integers as unsigned, but a value built from a signed C++ integer
// keeps the signed kind, so both are accepted: a signed 7 gives 7, -1 gives none.
std::optional<std::uint64_t> as_u64(const Value& value) noexcept {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Value& value) noexcept {
  // The unsigned kind must be tested first, because `is_number_integer` is true for it as well and
  // a plain `get` would wrap: 9223372036854775808 would come out negative instead of giving none.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The pointer leads into `object` and is valid only while that member stays in place.
const Value* find(const Value& object, std::string_view key) noexcept {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string_view type_name(const Value& value) noexcept {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "a boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "an integer";
    // An integer literal too large for 64 bits also lands here, since the parser falls back to
    // floating point for it.
    case Value::value_t::number_float: return "a number";
    case Value::value_t::string: return "a string";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    default: return "a value";
  }
}

// The bare `std::unexpected` converts to a `Read<T>` of any `T`, so every reader can return it
// directly.
std::unexpected<std::string> missing_field(std::string_view key) {
  return std::unexpected("missing field `" + std::string(key) + "`");
}

std::unexpected<std::string> invalid_type_for(std::string_view key, const Value& got, std::string_view expected) {
  std::string text = "invalid type for `";
  text.append(key).append("`: ").append(type_name(got)).append(", expected ").append(expected);
  return std::unexpected(std::move(text));
}

std::unexpected<std::string> invalid_type(const Value& got, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(type_name(got)).append(", expected ").append(expected);
  return std::unexpected(std::move(text));
}

Read<std::vector<std::string>> string_array(const Value& value, std::string_view key) {
  if (!value.is_array()) return invalid_type_for(key, value, "an array of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Value& element : value) {
    // The complaint carries the array's key but not the element's index, and the first bad element
    // ends the reading.
    if (!element.is_string()) return invalid_type_for(key, element, "a string");
    out.push_back(element.get<std::string>());
  }
  return out;
}

const Value* Member::present() const noexcept { return value_ == nullptr || value_->is_null() ? nullptr : value_; }

Read<const Value*> Member::required() const {
  if (value_ == nullptr) return missing_field(key_);
  return value_;
}

Read<std::string> Member::required_string() const {
  if (value_ == nullptr) return missing_field(key_);
  if (!value_->is_string()) return invalid_type_for(key_, *value_, "a string");
  return value_->get<std::string>();
}

Read<std::optional<std::string>> Member::optional_string(std::string_view expected) const {
  const Value* v = present();
  if (v == nullptr) return std::optional<std::string>{};
  if (!v->is_string()) return invalid_type_for(key_, *v, expected);
  return std::optional<std::string>{v->get<std::string>()};
}

// Only a missing member takes the fallback; an explicit null is refused as "null, expected a
// string".
Read<std::string> Member::string_or(std::string_view fallback) const {
  if (value_ == nullptr) return std::string(fallback);
  if (!value_->is_string()) return invalid_type_for(key_, *value_, "a string");
  return value_->get<std::string>();
}

Read<std::vector<std::string>> Member::string_list() const {
  if (value_ == nullptr) return std::vector<std::string>{};
  return string_array(*value_, key_);
}

Read<std::optional<bool>> Member::optional_bool() const {
  const Value* v = present();
  if (v == nullptr) return std::optional<bool>{};
  if (!v->is_boolean()) return invalid_type_for(key_, *v, "a boolean or null");
  return std::optional<bool>{v->get<bool>()};
}

Read<bool> Member::bool_or(bool fallback) const {
  if (value_ == nullptr) return fallback;
  if (!value_->is_boolean()) return invalid_type_for(key_, *value_, "a boolean");
  return value_->get<bool>();
}

Read<std::int64_t> Member::required_i64(std::string_view expected) const {
  if (value_ == nullptr) return missing_field(key_);
  // `as_i64` gives none for a wrong kind and for an integer out of range alike, so
  // 9223372036854775808 is reported as "an integer, expected ..."; the caller's `expected` text
  // has to make the range clear.
  auto n = as_i64(*value_);
  if (!n) return invalid_type_for(key_, *value_, expected);
  return *n;
}

Read<std::optional<std::int64_t>> Member::optional_i64(std::string_view expected) const {
  const Value* v = present();
  if (v == nullptr) return std::optional<std::int64_t>{};
  auto n = as_i64(*v);
  if (!n) return invalid_type_for(key_, *v, expected);
  return std::optional<std::int64_t>{*n};
}

Read<std::uint64_t> Member::required_u64(std::string_view expected) const {
  if (value_ == nullptr) return missing_field(key_);
  // A negative integer is refused here too: -1 is reported as "an integer", with `expected` saying
  // what was wanted.
  auto n = as_u64(*value_);
  if (!n) return invalid_type_for(key_, *value_, expected);
  return *n;
}

}  // namespace tessaron::json
