#pragma once
// Page files served on app://localhost/: path -> bytes and content type.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora::shell {

struct PageFile {
  std::string bytes;
  std::string content_type;
};

class FileTable {
 public:
  virtual ~FileTable() = default;
  // `path` begins with "/"; gives back nothing for a missing or refused path.
  virtual std::optional<PageFile> lookup(const std::string& path) const = 0;
};

// A small table held in memory (the built-in pages and tests).
class MemoryFileTable : public FileTable {
 public:
  explicit MemoryFileTable(std::map<std::string, PageFile> files) : files_(std::move(files)) {}
  std::optional<PageFile> lookup(const std::string& path) const override;

 private:
  std::map<std::string, PageFile> files_;
};

// Files of one folder; paths that would leave the folder are refused.
class FolderFileTable : public FileTable {
 public:
  explicit FolderFileTable(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<PageFile> lookup(const std::string& path) const override;

 private:
  std::filesystem::path root_;
};

std::string content_type_for(const std::string& path);
std::shared_ptr<const FileTable> builtin_pages();

}  // namespace velmora::shell
