// Builds the carried front-end file table from the front-end's build folder:
//   velmora-file-table <dist folder> <output folder> [/PATH=FILE]...
// writes file_table.index, file_table.blob and file_table.S (which carries both into the program).
// Each /PATH=FILE adds a file that the build chooses rather than the front-end (the decompiler's
// licence) under that path.
// A missing dist folder gives an empty table, so the program builds before the front-end exists.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_table/table_format.h"

namespace fs = std::filesystem;
using namespace velmora::file_table;

namespace {

// One file of the table: its served path (leading slash, forward slashes), where to read it, its
// bytes and raw digest once read, and which deduplicated content holds it.
struct SourceFile {
  std::string path;  // "/assets/main.js"
  fs::path location;
  std::string bytes;
  std::string digest;       // raw SHA-256
  std::size_t content = 0;  // index into the unique contents
};

// One distinct content, shared by every file with the same SHA-256. bytes points into the first
// such SourceFile, so the files vector must not grow or move once contents exist. compress fills
// stored and storage, and main then sets offset to where stored begins in the blob.
struct Content {
  const std::string* bytes = nullptr;
  // False for already-compressed media, which then gets a quick generic brotli pass instead of the
  // slow text pass.
  bool text_like = true;
  std::string stored;
  Storage storage = Storage::raw;
  std::uint64_t offset = 0;
};

// Reports to stderr and ends the process with status 1, so callers need no return path after it.
[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "velmora-file-table: %s\n", text.c_str());
  std::exit(1);
}

// Reads the whole file in binary mode; a file that cannot be opened stops the tool instead of
// yielding an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) die("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush result also catches a failed open, because writes to a stream that failed to open
  // leave it in a failed state.
  if (!out.flush()) die("cannot write " + file.string());
}

// Returns the raw 32-byte digest, not hex, so it can key the dedupe map and be base64-encoded
// directly.
std::string sha256(std::string_view bytes) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// The form a content security policy lists a script by: 'sha256-<base64>'.
std::string policy_digest(std::string_view bytes) {
  const std::string digest = sha256(bytes);
  // A 32-byte digest base64-encodes to 44 characters plus the NUL that EVP_EncodeBlock adds, so 64
  // bytes is enough room.
  unsigned char encoded[64];
  const int length =
      EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(digest.data()), static_cast<int>(digest.size()));
  // The result is 53 characters: a quote, sha256-, 44 base64 characters and a closing quote.
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Lowercases byte by byte, so the result keeps the input's length and offsets, which
// inline_scripts relies on.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Images and fonts that are compressed already: a quick try is enough to see brotli gains nothing.
bool compressed_media(std::string_view path) {
  // Matches the extension case-insensitively, so "/Logo.PNG" counts too.
  const std::string name = lower(path);
  for (std::string_view ext : {".webp", ".png", ".jpg", ".jpeg", ".gif", ".woff2", ".woff", ".ico"})
    if (ends_with(name, ext)) return true;
  return false;
}

// Bodies of the <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  // Searches a lowercased copy so tags match in any case, but slices bodies from the original
  // html; this works because lower keeps every offset.
  const std::string text = lower(html);
  std::size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = text.find('>', at);
    // An unterminated opening tag or a missing closing tag ends the scan, and the scripts found
    // before it are still returned.
    if (tag_end == std::string::npos) break;
    const std::string tag = text.substr(at, tag_end - at);
    const std::size_t close = text.find("</script", tag_end);
    if (close == std::string::npos) break;
    // Only " src=", or a newline followed by "src=", inside the opening tag marks the script as
    // external.
    const bool has_source = tag.find(" src=") != std::string::npos || tag.find("\nsrc=") != std::string::npos;
    // Empty bodies, as in <script></script>, give no digest.
    if (!has_source && close > tag_end + 1) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    // Resuming at the closing tag stops text inside a script body from being read as a new tag.
    at = close;
  }
  return scripts;
}

void compress(Content& content) {
  const std::string& input = *content.bytes;
  // Text-like content gets the highest quality in text mode; media gets quality 4 in generic mode.
  const int quality = content.text_like ? BROTLI_MAX_QUALITY : 4;
  // Sized to the library's bound plus some slack, so a one-shot compress never runs out of room.
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 16, '\0');
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(
      quality, BROTLI_DEFAULT_WINDOW, content.text_like ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, input.size(),
      reinterpret_cast<const std::uint8_t*>(input.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // Brotli output is kept only when strictly smaller. For example, a 500-byte PNG that comes out
  // at 500 or 510 bytes is stored raw.
  if (ok && size < input.size()) {
    out.resize(size);
    content.stored = std::move(out);
    content.storage = Storage::brotli;
  } else {
    content.stored = input;  // compression does not help: keep the bytes as they are
    content.storage = Storage::raw;
  }
}

void compress_all(std::vector<Content>& contents) {
  // Largest first so that the threads finish together.
  std::vector<std::size_t> order(contents.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return contents[a].bytes->size() > contents[b].bytes->size(); });
  // Each worker claims the next position in the size order with fetch_add until the order runs
  // out, so each content is compressed by exactly one thread and needs no lock.
  std::atomic<std::size_t> next{0};
  // If hardware_concurrency reports 0, one worker is still started.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) compress(contents[order[i]]);
    });
  // Joining here makes every stored field visible to main before it builds the blob.
  for (auto& thread : threads) thread.join();
}

// The result of a successful seed: one displacement per bucket, and the entry position chosen for
// each file in path order.
struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::uint32_t> position_of;  // file index -> slot
};

// Tries one seed. Files are split into (n + 4) / 5 buckets (12 files give 3), and each bucket,
// largest first, tries displacements from 0 until all its files land on distinct free positions.
// The seed fails when some bucket finds none within the limit.
std::optional<PerfectHash> try_perfect_hash(const std::vector<SourceFile>& files, std::uint64_t seed) {
  const auto n = static_cast<std::uint32_t>(files.size());
  // At least one bucket even with no files; main then writes a bucket count of 0 and no
  // displacements for that case.
  const std::uint32_t slots = std::max<std::uint32_t>(1, (n + 4) / 5);
  PerfectHash result{seed, std::vector<std::uint32_t>(slots, 0), std::vector<std::uint32_t>(n, 0)};
  std::vector<HashParts> parts(n);
  std::vector<std::vector<std::uint32_t>> buckets(slots);
  for (std::uint32_t i = 0; i < n; ++i) {
    parts[i] = hash_parts(path_hash(seed, files[i].path), slots, n);
    buckets[parts[i].bucket].push_back(i);
  }
  std::vector<std::uint32_t> order(slots);
  for (std::uint32_t b = 0; b < slots; ++b) order[b] = b;
  // stable_sort keeps lower bucket numbers first among equal sizes, so the same paths and seed
  // always give the same table.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<bool> taken(n, false);
  std::vector<std::uint32_t> chosen;
  // Each bucket tries up to 64 displacements per file (768 for 12 files), capped so that d fits
  // the uint32 stored.
  const std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{n} * 64, 0xffffffffull);
  for (std::uint32_t b : order) {
    // Buckets are sorted by size in descending order, so the first empty bucket means all the rest
    // are empty too; their displacements stay 0.
    if (buckets[b].empty()) break;
    bool placed = false;
    for (std::uint64_t d = 0; d < limit && !placed; ++d) {
      chosen.clear();
      placed = true;
      for (std::uint32_t key : buckets[b]) {
        const std::uint32_t slot = entry_position(parts[key], static_cast<std::uint32_t>(d), n);
        // A position clashes if an earlier bucket took it, or if another file of this bucket
        // picked it under the same d.
        if (taken[slot] || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
          placed = false;
          break;
        }
        chosen.push_back(slot);
      }
      // Positions are committed only once the whole bucket fits, so a failed d leaves taken
      // unchanged.
      if (placed) {
        result.displacements[b] = static_cast<std::uint32_t>(d);
        for (std::size_t k = 0; k < chosen.size(); ++k) {
          taken[chosen[k]] = true;
          result.position_of[buckets[b][k]] = chosen[k];
        }
      }
    }
    if (!placed) return std::nullopt;
  }
  return result;
}

PerfectHash perfect_hash(const std::vector<SourceFile>& files) {
  std::uint64_t seed = 0x5eed5eed5eed5eedull;
  // Tries up to 64 seeds, each derived from the previous one with mix64, so the result depends
  // only on the set of paths.
  for (int attempt = 0; attempt < 64; ++attempt, seed = mix64(seed + 1))
    if (auto found = try_perfect_hash(files, seed)) return *found;
  die("no perfect hash found for the file paths");
}

template <class T>
void append(std::string& out, const T& value) {
  // Appends the value's in-memory bytes, so the index uses the host's byte order and the struct
  // layout from table_format.h, padding included.
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Quotes a path for the assembler's .incbin.
std::string quoted(const fs::path& file) {
  // Escapes only quotes and backslashes, the two characters that would end or change the assembler
  // string.
  std::string out = "\"";
  for (char c : file.string()) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Emits assembler that carries both files as read-only data, each behind a hidden global start
// symbol and a matching _end symbol; end minus start gives the file's size.
std::string assembler(const fs::path& index_file, const fs::path& blob_file) {
  std::string out = "// Generated by velmora-file-table.\n";
  auto carry = [&](const std::string& name, const fs::path& file, int alignment) {
    out += "  .section .rodata." + name + ",\"a\"\n  .balign " + std::to_string(alignment) + "\n";
    out += "  .globl " + name + "\n  .hidden " + name + "\n" + name + ":\n";
    out += "  .incbin " + quoted(file) + "\n";
    out += "  .globl " + name + "_end\n  .hidden " + name + "_end\n" + name + "_end:\n  .byte 0\n";
  };
  carry("velmora_file_table_index", index_file, 16);
  carry("velmora_file_table_blob", blob_file, 16);
  // Marks the stack as non-executable, so linking this object does not make the program's stack
  // executable.
  out += "  .section .note.GNU-stack,\"\",@progbits\n";
  return out;
}

// Lists regular files under root as root-relative paths with forward slashes and a leading slash,
// sorted by path; <root>/assets/main.js becomes "/assets/main.js". A missing or non-directory root
// gives an empty list.
std::vector<SourceFile> collect(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::string path = "/" + it->path().lexically_relative(root).generic_string();
    files.push_back({std::move(path), it->path(), {}, {}, 0});
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace

// Collects the files, merges in the /PATH=FILE additions, then reads and hashes them. It then
// deduplicates and compresses the contents, lays them into the blob, builds the perfect hash and
// index, and writes the index, the blob and the assembler wrapper.
int main(int argc, char** argv) {
  if (argc < 3) die("usage: velmora-file-table <dist folder> <output folder> [/PATH=FILE]...");
  const fs::path root = argv[1], output = argv[2];
  fs::create_directories(output);

  std::vector<SourceFile> files = collect(root);
  for (int i = 3; i < argc; ++i) {
    const std::string_view added = argv[i];
    const std::size_t split = added.find('=');
    // The argument needs a leading slash and an '=' at position 2 or later. "/LICENSE=x" splits at
    // 8, while "/=x" and "LICENSE=x" are rejected.
    if (split == std::string_view::npos || split < 2 || added.front() != '/')
      die("expected /PATH=FILE: " + std::string(added));
    std::string path(added.substr(0, split));
    // Checked against every path gathered so far, so repeating a /PATH among the additions also
    // stops the tool.
    if (std::any_of(files.begin(), files.end(), [&](const SourceFile& file) { return file.path == path; }))
      die("the front-end build already has " + path);
    files.push_back({std::move(path), fs::path(added.substr(split + 1)), {}, {}, 0});
  }
  // Re-sorted so that additions sit in path order; path order fixes the order of contents and so
  // the blob offsets.
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  // Keeps the count below 2^32 - 1 so it fits the 32-bit fields of the index.
  if (files.size() >= 0xffffffffull) die("too many files");

  // Identical contents are stored once.
  std::vector<Content> contents;
  std::map<std::string, std::size_t> by_digest;
  std::set<std::string> digests;
  // Every file is read before any Content takes a pointer to its bytes.
  for (auto& file : files) {
    file.bytes = read_file(file.location);
    // Sizes must fit the 32-bit size fields of an entry.
    if (file.bytes.size() > 0xffffffffull) die(file.path + " is too large");
    file.digest = sha256(file.bytes);
    const std::string name = lower(file.path);
    // Script digests come from whole .js and .mjs files and from each inline script of .html
    // files; the set drops duplicates and keeps them sorted.
    if (ends_with(name, ".js") || ends_with(name, ".mjs")) digests.insert(policy_digest(file.bytes));
    if (ends_with(name, ".html"))
      for (const auto& script : inline_scripts(file.bytes)) digests.insert(policy_digest(script));
  }
  for (auto& file : files) {
    // The first file with a digest creates the content, pointing at its bytes and judged text-like
    // by its own path; later matches reuse that index.
    auto [it, added] = by_digest.emplace(file.digest, contents.size());
    if (added) contents.push_back({&file.bytes, !compressed_media(file.path), {}, Storage::raw, 0});
    file.content = it->second;
  }
  compress_all(contents);

  std::string blob;
  // Contents are laid end to end in first-seen order with no padding; stored sizes 100 and 40 give
  // offsets 0 and 100.
  for (auto& content : contents) {
    content.offset = blob.size();
    blob += content.stored;
  }

  const PerfectHash hash = perfect_hash(files);
  std::string paths;
  std::vector<Entry> entries(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Content& content = contents[files[i].content];
    // Each entry is written at its hash position while path text is appended in path order, so an
    // entry's path offset need not grow with its position.
    entries[hash.position_of[i]] = Entry{static_cast<std::uint32_t>(paths.size()),
                                         static_cast<std::uint32_t>(files[i].path.size()),
                                         content.offset,
                                         static_cast<std::uint32_t>(content.stored.size()),
                                         static_cast<std::uint32_t>(files[i].bytes.size()),
                                         content.storage,
                                         0};
    paths += files[i].path;
  }
  // Digests follow all the paths in the same text area, and each is found by an (offset, length)
  // pair.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> digest_spans;
  for (const auto& digest : digests) {
    digest_spans.emplace_back(static_cast<std::uint32_t>(paths.size()), static_cast<std::uint32_t>(digest.size()));
    paths += digest;
  }
  if (paths.size() >= 0xffffffffull) die("the path area is too large");

  // Index layout: header, displacements, entries in position order, the path and digest text, then
  // the digest pairs.
  std::string index;
  // With no files the header gives 0 buckets and no displacements follow, even though perfect_hash
  // kept one.
  append(index, IndexHeader{index_magic, index_version, hash.seed, static_cast<std::uint32_t>(files.size()),
                            files.empty() ? 0u : static_cast<std::uint32_t>(hash.displacements.size()),
                            static_cast<std::uint32_t>(digest_spans.size()), static_cast<std::uint32_t>(paths.size())});
  if (!files.empty())
    for (std::uint32_t d : hash.displacements) append(index, d);
  for (const Entry& entry : entries) append(index, entry);
  index += paths;
  for (const auto& [offset, length] : digest_spans) {
    append(index, offset);
    append(index, length);
  }

  // Absolute paths let .incbin find the files whatever directory the assembler runs from.
  const fs::path index_file = fs::absolute(output / "file_table.index");
  const fs::path blob_file = fs::absolute(output / "file_table.blob");
  write_file(index_file, index);
  write_file(blob_file, blob);
  write_file(output / "file_table.S", assembler(index_file, blob_file));
  std::printf("velmora-file-table: %zu files, %zu distinct contents, %zu script digests, %zu bytes stored\n",
              files.size(), contents.size(), digests.size(), blob.size());
  return 0;
}
