#include "synthetic_mark.h"

namespace velmora::game_files {

// Kept in the directory file, so reading the mark opens no numbered archive.
VpkSourceEntry synthetic_mark_entry() {
  VpkSourceEntry entry;
  entry.path = std::string(synthetic_mark_path);
  entry.content.assign(synthetic_mark_text.begin(), synthetic_mark_text.end());
  return entry;
}

}  // namespace velmora::game_files
