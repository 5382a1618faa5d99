// Feeds arbitrary bytes to the JSON reader and the record readers. Invariants: every failure is
// one known message with a position; every value written and read again writes the same bytes;
// a record reader never accepts text that the value reader rejects.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "records/ipc_requests.h"
#include "records/json.h"
#include "records/plan_entry.h"
#include "records/record_io.h"

namespace velmora::records {

// A record with the field kinds the request records lack: a flattened part, integer map keys,
// a 32-bit float (optional, since an infinite one is written as null), a fixed-size array and
// text enumerations.
enum class FuzzSide { left, right };
constexpr std::array<std::string_view, 2> text_enum_names(FuzzSide) { return {"left", "right"}; }

struct FuzzClips {
  std::string idle;
  std::optional<std::string> draw;
};
inline auto record_declaration(const FuzzClips*) {
  using namespace declare;
  return record<FuzzClips>("FuzzClips", required("idle", &FuzzClips::idle), optional("draw", &FuzzClips::draw));
}

struct FuzzRecord {
  std::map<std::uint32_t, std::string> names;
  std::optional<float> scale;
  std::array<double, 2> pair{};
  FuzzClips clips;
  std::optional<FuzzSide> side;
  std::int8_t small = 0;
  nlohmann::json extra;
};
inline auto record_declaration(const FuzzRecord*) {
  using namespace declare;
  using R = FuzzRecord;
  return record<R>("FuzzRecord", defaulted("names", &R::names), optional_omitted("scale", &R::scale),
                   defaulted("pair", &R::pair), flattened(&R::clips), optional("side", &R::side),
                   defaulted("small", &R::small), defaulted("extra", &R::extra));
}

}  // namespace velmora::records

namespace {

using namespace velmora::records;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool has_position(std::string_view error) {
  auto at = error.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  auto col = error.find(" column ", at);
  if (col == std::string_view::npos) return false;
  for (auto i = at + 9; i < col; ++i)
    if (error[i] < '0' || error[i] > '9') return false;
  if (col + 8 >= error.size()) return false;
  for (auto i = col + 8; i < error.size(); ++i)
    if (error[i] < '0' || error[i] > '9') return false;
  return true;
}

bool known_syntax_error(std::string_view error) {
  static constexpr std::string_view texts[] = {
      "EOF while parsing a value at",
      "EOF while parsing an object at",
      "EOF while parsing a list at",
      "EOF while parsing a string at",
      "expected value at",
      "expected `:` at",
      "expected `,` or `}` at",
      "expected `,` or `]` at",
      "key must be a string at",
      "invalid escape at",
      "invalid number at",
      "number out of range at",
      "expected ident at",
      "trailing characters at",
      "trailing comma at",
      "recursion limit exceeded at",
      "invalid unicode code point at",
      "lone leading surrogate in hex escape at",
      "unexpected end of hex escape at",
      "control character (\\u0000-\\u001F) found while parsing a string at",
  };
  for (auto t : texts)
    if (error.starts_with(t)) return true;
  return false;
}

template <class T>
void check_record(std::string_view input, bool value_ok) {
  auto record = read_text<T>(input);
  if (!record) {
    if (!has_position(record.error())) broken("record error without position", record.error());
    return;
  }
  if (!value_ok) broken("record read from text the value reader rejects", input);
  auto text = write_text(*record);
  if (!text) broken("record write failed", text.error());
  auto again = read_text<T>(*text);
  if (!again) broken("written record does not read back", *text + " -> " + again.error());
  // An infinite float is written as null and reads back as no value, so compare from the
  // second round on.
  auto second = *write_text(*again);
  auto third = read_text<T>(second);
  if (!third) broken("written record does not read back", second + " -> " + third.error());
  if (*write_text(*third) != second) broken("record round trip changed", second);
  auto value = to_value(*record);
  if (!value) broken("to_value failed", value.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = parse_json(input);
  if (!value) {
    if (!known_syntax_error(value.error()) || !has_position(value.error())) broken("unknown error", value.error());
  } else {
    std::string text = write_json(*value);
    auto again = parse_json(text);
    if (!again) broken("written value does not parse", text + " -> " + again.error());
    if (write_json(*again) != text) broken("value round trip changed", text);
    // nlohmann's own reader must accept what we write.
    if (!nlohmann::json::accept(text)) broken("written value rejected by nlohmann", text);
  }
  check_record<PlanExportRequest>(input, value.has_value());
  check_record<ExportRequest>(input, value.has_value());
  check_record<LocalViewModelRequest>(input, value.has_value());
  check_record<FuzzRecord>(input, value.has_value());
  if (value) {
    // Reading from the value must not crash, whatever it gives.
    (void)read_value<PlanExportRequest>(*value);
    (void)read_value<ExportRequest>(*value);
    (void)read_value<FuzzRecord>(*value);
  }
  return 0;
}
