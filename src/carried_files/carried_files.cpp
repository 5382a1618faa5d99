// The table that the build carries into the program (see tools/file-table).
#include "file_table/embedded_file_table.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
extern const char velmora_file_table_index[];
extern const char velmora_file_table_index_end[];
extern const char velmora_file_table_blob[];
extern const char velmora_file_table_blob_end[];
}

// The file table's entry points (file_table/embedded_file_table.h), defined by the table this build carries.
namespace velmora::file_table {

std::shared_ptr<const EmbeddedFileTable> embedded_file_table() {
  static const std::shared_ptr<const EmbeddedFileTable> table = [] {
    auto opened = EmbeddedFileTable::open(
        std::string_view(velmora_file_table_index,
                         static_cast<std::size_t>(velmora_file_table_index_end - velmora_file_table_index)),
        std::string_view(velmora_file_table_blob,
                         static_cast<std::size_t>(velmora_file_table_blob_end - velmora_file_table_blob)));
    if (!opened) {
      // The build wrote this table a moment before linking it; a damaged one is a broken build.
      std::fprintf(stderr, "Velmora: the carried file table is damaged: %s\n", opened.error().c_str());
      std::abort();
    }
    return *opened;
  }();
  return table;
}

const std::vector<std::string>& embedded_csp_digests() { return embedded_file_table()->csp_digests(); }

}  // namespace velmora::file_table
