#include "tessaron/json/json.hpp"

#include <vector>

namespace tessaron::json {

namespace {

// Builds a Value like the library's own DOM parser, but refuses an object
// that names a key twice.
class StrictBuilder final : public nlohmann::json_sax<Value> {
 public:
  explicit StrictBuilder(Value& root) : root_(root) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t& v) override { return put(Value::binary(std::move(v))); }

  bool start_object(std::size_t) override {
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
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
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
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool put(Value v) { return place(std::move(v)) != nullptr; }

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
    auto [it, inserted] = parent.emplace(std::move(pending_key_), std::move(v));
    return &it.value();
  }

  Value& root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> parse_strict(std::string_view text) {
  Value root;
  StrictBuilder builder(root);
  const bool ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return root;
}

std::string dump(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string dump(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

bool is_integer(const Value& value) noexcept { return value.is_number_integer(); }

std::optional<std::uint64_t> as_u64(const Value& value) noexcept {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Value& value) noexcept {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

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
    case Value::value_t::number_float: return "a number";
    case Value::value_t::string: return "a string";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    default: return "a value";
  }
}

}  // namespace tessaron::json
