/*
 * Reads and writes the binary GLB container: a 12-byte header of magic, version 2 and total
 * length, followed by chunks that each begin with a length and a type, JSON first and BIN second.
 * Reading calls read_glb_document for the header and the JSON chunk, then read_glb_chunk on the
 * returned GlbStream. The stream's remaining counter keeps every declared chunk length within the
 * file's real size. write_glb pads both chunks to four bytes, sets the single buffer's length, and
 * writes the header and then the chunks through a buffered stream.
 */
#include "glb/glb_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "glb/glb_bytes.h"
#include "platform/atomic_file.h"
#include "records/json.h"

namespace velmora::glb {

namespace {

// The stdio buffer size, fully buffered, used for each stream this file opens.
constexpr std::size_t kStreamBuffer = 8192;
constexpr const char* kBadFirstPersonGlb = "Некорректный GLB первого лица";
constexpr const char* kBadChunk = "Некорректный блок GLB";
constexpr const char* kIncompleteChunk = "Неполный блок GLB";
constexpr const char* kTooLarge = "GLB больше допустимого размера";

std::string errno_text() { return platform::system_message(errno); }

// Reads exactly size bytes; end of file is a failure of its own wording.
Status read_exact(std::FILE* file, char* out, std::size_t size) {
  if (size == 0) return {};
  if (std::fread(out, 1, size, file) == size) return {};
  // A short count is a read error when ferror is set; otherwise the file ended early.
  if (std::ferror(file)) return fail(errno_text());
  return fail("unexpected end of file");
}

Status write_all(std::FILE* file, std::string_view data) {
  if (data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size()) return {};
  return fail(errno_text());
}

// Little-endian; 1 becomes the bytes 01 00 00 00.
std::string u32_bytes(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::unique_ptr<std::FILE, FileCloser> open_buffered(const std::filesystem::path& path, const char* mode) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), mode));
  // The buffer is set straight after opening, before any read or write, which setvbuf requires.
  if (file) std::setvbuf(file.get(), nullptr, _IOFBF, kStreamBuffer);
  return file;
}

}  // namespace

void FileCloser::operator()(std::FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

Result<std::string> read_glb_chunk(GlbStream& stream, std::uint32_t expected_type) {
  char header[8];
  if (auto read = read_exact(stream.file.get(), header, sizeof header); !read) return fail(read.error());
  // The 32-bit length is widened to 64 bits, so 8 + length below cannot overflow.
  const std::uint64_t length = read_u32_le(header);
  if (read_u32_le(header + 4) != expected_type) return fail(kBadChunk);
  // The 8-byte header is checked first, then the length; with 100 bytes remaining, a length of 92
  // fits exactly and 93 fails.
  if (stream.remaining < 8 || stream.remaining - 8 < length) return fail(kIncompleteChunk);
  stream.remaining -= 8 + length;
  // The length was checked against the file's real size above, so this allocation is bounded.
  std::string data(static_cast<std::size_t>(length), '\0');
  if (auto read = read_exact(stream.file.get(), data.data(), data.size()); !read) return fail(read.error());
  return data;
}

Result<GlbStream> read_glb_document(const std::filesystem::path& path, nlohmann::json& tree) {
  GlbStream stream;
  stream.file = open_buffered(path, "rb");
  if (!stream.file) return fail(errno_text());
  struct stat info {};
  // fstat on the open stream's own descriptor, so the size belongs to the file actually being
  // read.
  if (::fstat(::fileno(stream.file.get()), &info) != 0) return fail(errno_text());
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  // Every chunk is read whole into memory, so the file itself is bounded before the header is believed.
  if (size > kGlbFileLimit) return fail(kTooLarge);
  char header[12];
  if (auto read = read_exact(stream.file.get(), header, sizeof header); !read) return fail(read.error());
  // The declared total must equal the real size, which rejects both truncated files and files with
  // trailing bytes.
  if (read_u32_le(header) != kGlbMagic || read_u32_le(header + 4) != 2 || read_u32_le(header + 8) != size) {
    return fail(kBadFirstPersonGlb);
  }
  // The 12 header bytes are already consumed.
  stream.remaining = size - 12;
  auto text = read_glb_chunk(stream, kChunkJson);
  if (!text) return fail(text.error());
  auto parsed = records::parse_json(*text);
  if (!parsed) return fail(parsed.error());
  tree = std::move(*parsed);
  return stream;
}

Result<GlbDocument> load_glb_document(const std::filesystem::path& path) {
  nlohmann::json tree;
  auto stream = read_glb_document(path, tree);
  if (!stream) return fail(stream.error());
  // The BIN chunk must follow the JSON chunk directly; bytes after it are not examined.
  auto bin = read_glb_chunk(*stream, kChunkBin);
  if (!bin) return fail(bin.error());
  return GlbDocument(std::move(tree), std::move(*bin));
}

Status write_glb_stream_chunk(std::FILE* file, std::uint32_t type, std::string_view data) {
  // The length written is the data's exact size, so callers pass data that is already padded.
  if (auto written = write_all(file, u32_bytes(static_cast<std::uint32_t>(data.size()))); !written) return written;
  if (auto written = write_all(file, u32_bytes(type)); !written) return written;
  return write_all(file, data);
}

// Taken by value, so dropping empty arrays and padding the buffer leave the caller's document
// unchanged.
Status write_glb(GlbDocument document, const std::filesystem::path& path) {
  nlohmann::json& tree = document.json();
  if (!tree.is_object()) return fail("GLB document is not an object");
  for (auto it = tree.begin(); it != tree.end();) {
    if (it->is_array() && it->empty()) {
      // erase returns the next iterator, so the loop advances only when nothing is erased.
      it = tree.erase(it);
    } else {
      ++it;
    }
  }
  std::string& bin = document.bin;
  bin.resize((bin.size() + 3) / 4 * 4, '\0');
  // Any existing "buffers" are replaced by one entry describing the padded BIN.
  tree["buffers"] = nlohmann::json::array({nlohmann::json{{"byteLength", bin.size()}}});
  std::string text = records::write_json(tree);
  // glTF pads the JSON chunk with spaces, which are valid JSON whitespace; 13 bytes become 16.
  text.resize((text.size() + 3) / 4 * 4, ' ');
  // 28 is the 12-byte header plus two 8-byte chunk headers; 16 bytes of JSON and 48 of BIN give
  // 92.
  const std::uint64_t total = 28 + static_cast<std::uint64_t>(text.size()) + bin.size();
  // The total has to fit the header's 32-bit length field.
  if (total >= 4'294'967'296ull) return fail("GLB первого лица слишком большой");

  auto file = open_buffered(path, "wb");
  if (!file) return fail(errno_text());
  std::string header = u32_bytes(kGlbMagic) + u32_bytes(2) + u32_bytes(static_cast<std::uint32_t>(total));
  if (auto written = write_all(file.get(), header); !written) return written;
  if (auto written = write_glb_stream_chunk(file.get(), kChunkJson, text); !written) return written;
  if (auto written = write_glb_stream_chunk(file.get(), kChunkBin, bin); !written) return written;
  if (std::fflush(file.get()) != 0) return fail(errno_text());
  // Released before fclose, so the deleter does not close the file a second time and a failing
  // close is reported.
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) return fail(errno_text());
  return {};
}

}  // namespace velmora::glb
