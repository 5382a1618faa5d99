#pragma once
// Text conversions shared by the platform stand-ins: lossy UTF-8 and UTF-16LE, Unicode white space.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Invalid sequences become U+FFFD, as a lossy conversion of foreign bytes should.
std::string utf8_lossy(std::string_view bytes);

// Odd final byte ignored; unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);

// Invalid UTF-8 input becomes U+FFFD; no terminator is added.
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text);

// Appends code point `c` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Length of the well-formed UTF-8 sequence that starts `rest` with a byte >= 0x80, or 0.
std::size_t utf8_sequence_length(std::string_view rest);

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

bool is_unicode_whitespace(char32_t c);
// The code points of UTF-8 text, invalid sequences as U+FFFD.
std::u32string utf8_code_points(std::string_view text);
// Full Unicode lower case (GLib's case tables), so names that differ only in case compare equal.
std::string utf8_lowercase(std::string_view text);
// Unicode letters and digits (GLib's character classes).
bool is_unicode_alphanumeric(char32_t c);

// The code point at `pos`, moving `pos` past it; an invalid sequence gives U+FFFD and moves past
// its longest valid start (at least one byte).
char32_t decode_code_point(std::string_view text, std::size_t& pos);

// Remove Unicode white space at the start, or at both ends, of valid UTF-8 text.
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace velmora::platform
