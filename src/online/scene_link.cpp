#include "online/scene_link.h"

#include <vector>

#include "online/profile.h"

namespace velmora::online {
namespace {

constexpr std::size_t link_size_limit = 100;
constexpr std::string_view scene_scheme = "velmora";
constexpr std::string_view scene_host = "import";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Outer spaces and C0 controls go, then every tab and line break.
std::string clean_input(std::string_view link) {
  std::size_t begin = 0;
  std::size_t end = link.size();
  while (begin < end && static_cast<unsigned char>(link[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(link[end - 1]) <= 0x20) --end;
  std::string out;
  for (char c : link.substr(begin, end - begin))
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

// The path's segments after dot segments are resolved, as the path state does for this scheme.
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = path.substr(start, last ? std::string_view::npos : slash - start);
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.emplace_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  return segments;
}

// An opaque host as the parser takes it; nothing when it holds a forbidden code point.
bool valid_opaque_host(std::string_view host) {
  for (char c : host)
    if (std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos) return false;
  return true;
}

}  // namespace

std::optional<std::string> scene_link_token(std::string_view raw) {
  if (raw.size() > link_size_limit) return std::nullopt;
  const std::string link = clean_input(raw);

  const std::size_t colon = link.find(':');
  if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(link[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = link[i];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  if (!equals_ignoring_case(std::string_view(link).substr(0, colon), scene_scheme)) return std::nullopt;

  // Only "//" starts an authority here; a backslash is an ordinary character for this scheme.
  std::string_view rest = std::string_view(link).substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // Credentials end at the last "@"; only an empty user and password (nothing, or ":") pass.
  std::string_view host_port = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    if (!credentials.empty() && credentials != ":") return std::nullopt;
    host_port = authority.substr(at + 1);
    if (host_port.empty()) return std::nullopt;
  }
  std::string_view host = host_port;
  if (!host_port.empty() && host_port.front() != '[') {
    if (const std::size_t port_colon = host_port.find(':'); port_colon != std::string_view::npos) {
      host = host_port.substr(0, port_colon);
      const std::string_view port = host_port.substr(port_colon + 1);
      // An empty port is no port; any number is one, and we accept none.
      if (!port.empty()) return std::nullopt;
      if (host.empty()) return std::nullopt;
    }
  }
  if (!valid_opaque_host(host) || host != scene_host) return std::nullopt;

  if (rest.empty() || rest.front() != '/') return std::nullopt;
  const std::size_t path_end = rest.find_first_of("?#");
  if (path_end != std::string_view::npos) return std::nullopt;  // a query or fragment, even an empty one
  const auto segments = path_segments(rest.substr(1));
  if (segments.size() != 1 || !is_lower_hex_64(segments.front())) return std::nullopt;

  const std::string serialized = std::string(scene_scheme) + "://" + std::string(scene_host) + "/" + segments.front();
  if (serialized.size() > link_size_limit) return std::nullopt;
  return segments.front();
}

}  // namespace velmora::online
