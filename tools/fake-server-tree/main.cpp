// velmora-fake-server-tree [--revision TEXT] [--item DEF-PAINT]... [--prop ID] OUT_DIR
//
// Builds each item (default 7-0 and 7-282) with the program's own local build against the game
// installation it finds, and writes them into OUT_DIR as an asset server publishes them. Two runs
// over one installation give identical trees.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "server_tree.h"

namespace {

constexpr const char* usage =
    "usage: velmora-fake-server-tree [--revision TEXT] [--item DEF-PAINT]... [--prop ID] OUT_DIR";

bool parse_number(std::string_view text, std::uint32_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<velmora::tools::TreeItem> parse_item(std::string_view text) {
  const std::size_t dash = text.find('-');
  velmora::tools::TreeItem item;
  if (dash == std::string_view::npos || !parse_number(text.substr(0, dash), item.definition_index) ||
      !parse_number(text.substr(dash + 1), item.paint_index))
    return std::nullopt;
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  velmora::tools::TreeOptions options;
  std::optional<std::string> out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--revision" && has_value) {
      options.revision = argv[++i];
    } else if (arg == "--item" && has_value) {
      auto item = parse_item(argv[++i]);
      if (!item) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
      }
      options.items.push_back(*item);
    } else if (arg == "--prop" && has_value) {
      options.prop_id = argv[++i];
    } else if (!arg.starts_with("--") && !out) {
      out = std::string(arg);
    } else {
      std::fprintf(stderr, "%s\n", usage);
      return 2;
    }
  }
  if (!out) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  options.out = *out;
  if (auto written = velmora::tools::write_server_tree(options); !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
