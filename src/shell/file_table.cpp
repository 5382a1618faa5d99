/*
 * Turns a page path into bytes and a content type, taken either from a map in memory or from files
 * under one folder root. The folder lookup first splits the path with safe_segments. It then
 * canonicalizes both the root and the file and requires the file to stay under the root, so
 * neither path text nor a symbolic link can lead outside it. content_type_for picks the type from
 * the requested path's extension, and builtin_pages serves one placeholder page under two names.
 */
#include "shell/file_table.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace velmora::shell {
namespace {

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Splits "/a/b.txt" into its names, refusing anything that could step outside the root.
std::optional<std::vector<std::string>> safe_segments(const std::string& path) {
  // Only absolute paths pass: "" and "a/b.txt" give nothing.
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string> segments;
  std::string current;
  // The loop runs to i == size so the last name is closed there too. An empty name refuses "//"
  // and a trailing "/", so "/a/" is refused.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (current.empty() || current == "." || current == "..") return std::nullopt;
      segments.push_back(std::move(current));
      current.clear();
      continue;
    }
    const char c = path[i];
    // A '%' is refused outright, so no escape left over from the caller's decoding ever reaches a
    // file name.
    if (c == '\\' || c == '\0' || c == '%') return std::nullopt;
    current += c;
  }
  return segments;
}

}  // namespace

std::string content_type_for(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".glb", "model/gltf-binary"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  // The first suffix in table order wins, and matching is case-sensitive: "logo.PNG" falls through
  // to application/octet-stream.
  for (const auto& [ext, type] : types)
    if (ends_with(path, ext)) return type;
  return "application/octet-stream";
}

std::optional<PageFile> MemoryFileTable::lookup(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::optional<PageFile> FolderFileTable::lookup(const std::string& path) const {
  auto segments = safe_segments(path);
  if (!segments) return std::nullopt;
  std::filesystem::path file = root_;
  for (const auto& s : *segments) file /= s;
  std::error_code ec;
  // canonical fails for a path that does not exist, so a missing root or file ends here with
  // nothing.
  const auto real_root = std::filesystem::canonical(root_, ec);
  if (ec) return std::nullopt;
  const auto real_file = std::filesystem::canonical(file, ec);
  if (ec || !std::filesystem::is_regular_file(real_file, ec)) return std::nullopt;
  // With root /srv/ui and /srv/ui/x linking to /etc/passwd, rel is "../etc/passwd" and the file is
  // refused.
  auto rel = real_file.lexically_relative(real_root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;  // a link pointing outside
  std::ifstream in(real_file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The type comes from the requested path, not from the name of a link's target.
  return PageFile{bytes.str(), content_type_for(path)};
}

std::shared_ptr<const FileTable> builtin_pages() {
  static const char* page = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Velmora</title></head>
<body style="background:#101014;color:#e8e8ee;font-family:sans-serif">
<p>Velmora</p><p id="state">The interface is not built into this program yet.</p>
</body></html>
)";
  return std::make_shared<MemoryFileTable>(std::map<std::string, PageFile>{
      {"/index.html", {page, "text/html; charset=utf-8"}},
      {"/startup.html", {page, "text/html; charset=utf-8"}},
  });
}

}  // namespace velmora::shell
