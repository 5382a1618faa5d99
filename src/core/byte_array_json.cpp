#include "core/byte_array_json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::core {
namespace {

using Json = nlohmann::json;

// Builds the document from the parser's events. An array starts out collecting bytes; the first
// element that is not one (or a nested value) turns what was collected back into numbers.
class ByteArrayDocument : public nlohmann::json_sax<Json> {
 public:
  explicit ByteArrayDocument(std::size_t minimum) : minimum_(minimum) {}

  Json root;
  std::string error;

  bool null() override { return place(nullptr); }
  bool boolean(bool value) override { return place(value); }
  bool number_integer(number_integer_t value) override { return place(value); }
  bool number_unsigned(number_unsigned_t value) override {
    if (!open_.empty() && open_.back().bytes && value <= 255) {
      open_.back().bytes->push_back(static_cast<std::uint8_t>(value));
      return true;
    }
    return place(value);
  }
  bool number_float(number_float_t value, const string_t&) override { return place(value); }
  bool string(string_t& value) override { return place(std::move(value)); }
  bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override {
    open_.push_back({slot(Json::object()), {}, std::nullopt});
    return true;
  }
  bool key(string_t& name) override {
    open_.back().key = std::move(name);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back({slot(Json::array()), {}, std::vector<std::uint8_t>()});
    return true;
  }
  bool end_array() override {
    Open& array = open_.back();
    if (array.bytes && array.bytes->size() >= minimum_)
      *array.value = Json::binary(std::move(*array.bytes));
    else
      spill(array);
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error = failure.what();
    return false;
  }

 private:
  struct Open {
    Json* value;  // stays put: its parent takes no other value while it is open
    std::string key;
    std::optional<std::vector<std::uint8_t>> bytes;
  };

  static void spill(Open& array) {
    if (!array.bytes) return;
    for (const std::uint8_t byte : *array.bytes) array.value->push_back(byte);
    array.bytes.reset();
  }

  Json* slot(Json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Open& parent = open_.back();
    if (parent.value->is_object()) {
      // A key given twice keeps its last value, as the plain parse does.
      Json& member = (*parent.value)[parent.key];
      member = std::move(value);
      return &member;
    }
    spill(parent);
    parent.value->push_back(std::move(value));
    return &parent.value->back();
  }

  bool place(Json value) {
    slot(std::move(value));
    return true;
  }

  std::size_t minimum_;
  std::vector<Open> open_;
};

}  // namespace

Result<nlohmann::json> parse_with_byte_arrays(std::string_view text, std::size_t minimum) {
  ByteArrayDocument document(minimum);
  if (!Json::sax_parse(text, &document)) return fail(document.error);
  return std::move(document.root);
}

}  // namespace velmora::core
