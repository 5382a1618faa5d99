#pragma once
// The GLB container read and written through buffered file streams into a GlbDocument, as the
// re-rigging code uses it. Errors are plain texts, Russian where the container is at fault.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

struct FileCloser {
  void operator()(std::FILE* file) const;
};

// An open GLB positioned after a chunk, with the bytes of the declared length still unread.
struct GlbStream {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::uint64_t remaining = 0;
};

// Reads the header and the JSON chunk into tree; the stream stays open after chunk 0 (dropping
// it closes the file). A JSON-only reader accepts a file without a BIN chunk.
Result<GlbStream> read_glb_document(const std::filesystem::path& path, nlohmann::json& tree);
Result<GlbDocument> load_glb_document(const std::filesystem::path& path);

// The next chunk's data, which must be of the expected type and fit in the remaining length.
Result<std::string> read_glb_chunk(GlbStream& stream, std::uint32_t expected_type);

// Writes document to path (created or truncated): empty top-level arrays dropped, "buffers" set to
// the one padded buffer. A failure after creating the file may leave it partly written.
Status write_glb(GlbDocument document, const std::filesystem::path& path);
Status write_glb_stream_chunk(std::FILE* file, std::uint32_t type, std::string_view data);

}  // namespace velmora::glb
