// The non-template parts of the records' TypeScript types: names, properties and the collected text.
#include "records/typescript_types.h"

namespace velmora::records::typescript {
namespace {

// Letters, underscore and dollar are valid anywhere; digits are valid only after the first
// character.
bool name_char(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  return letter || (!first && c >= '0' && c <= '9');
}

bool plain_name(std::string_view key) {
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!name_char(key[i], i == 0)) return false;
  // An empty key is not plain, so member_name quotes it.
  return !key.empty();
}

}  // namespace

std::string interface_name(std::string_view declared) {
  for (std::string_view prefix : {"variant ", "struct "})
    if (declared.starts_with(prefix)) declared.remove_prefix(prefix.size());
  std::string out;
  // Each character is judged by its place in the output, so a leading digit is dropped: "struct
  // 2D" gives "D".
  for (char c : declared)
    if (name_char(c, out.empty())) out.push_back(c);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  text::append_string(out, text);
  return out;
}

std::string member_name(std::string_view key) { return plain_name(key) ? std::string(key) : quoted(key); }

std::string property(std::string_view key, Presence presence, const std::string& value, Direction direction) {
  // Optional kinds are all but required and defaulted. When read, any non-required field may be
  // absent; when written, only omitted ones may be. Null is allowed for optional kinds when
  // reading, and when writing unless omitted.
  bool optional_kind = presence != Presence::required && presence != Presence::defaulted;
  bool absent = direction == Direction::read ? presence != Presence::required : detail::is_omitted(presence);
  bool null = optional_kind && (direction == Direction::read || !detail::is_omitted(presence));
  return member_name(key) + (absent ? "?: " : ": ") + value + (null ? " | null" : "");
}

std::string Declarations::text() const {
  std::string out;
  for (const auto& [name, declaration] : declarations_)
    out += (declaration.written.empty() ? declaration.read : declaration.written) + "\n";
  return out;
}

}  // namespace velmora::records::typescript
