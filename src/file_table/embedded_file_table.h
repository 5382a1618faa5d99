#pragma once
// The front-end's files carried inside the program: a perfect-hash index over the paths and the
// stored (mostly brotli-compressed) contents, read in place and decompressed on lookup.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "shell/file_table.h"

namespace velmora::file_table {

class EmbeddedFileTable : public shell::FileTable {
 public:
  // Checks the index against the blob; both must outlive the table.
  static Result<std::shared_ptr<const EmbeddedFileTable>> open(std::string_view index, std::string_view blob);

  // Exact path match ("/assets/main.js"); a missing path or damaged entry gives nothing.
  std::optional<shell::PageFile> lookup(const std::string& path) const override;

  std::size_t size() const { return entry_count_; }
  // Policy sources ("'sha256-…'") of every carried script and inline page script.
  const std::vector<std::string>& csp_digests() const { return digests_; }

 private:
  EmbeddedFileTable() = default;

  std::string_view index_, blob_;
  std::uint64_t seed_ = 0;
  std::uint32_t entry_count_ = 0, slot_count_ = 0;
  std::size_t displacements_at_ = 0, entries_at_ = 0, paths_at_ = 0;
  std::vector<std::string> digests_;
};

// The table built from the front-end's dist folder with the program; empty when the program was
// built without one.
std::shared_ptr<const EmbeddedFileTable> embedded_file_table();
const std::vector<std::string>& embedded_csp_digests();

}  // namespace velmora::file_table
