#pragma once
// A file written piece by piece (bytes, or ranges copied from other open files inside the kernel)
// to a staging name beside its target, then flushed and renamed over it. Until commit() the
// target is untouched; an uncommitted staging file is removed.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace velmora::glb {

class StagedFile {
 public:
  static Result<StagedFile> create(const std::filesystem::path& target);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  Status write(std::string_view bytes);
  Status write_zeros(std::uint64_t count);
  // Exactly length bytes of source_fd from offset; a source that ends early is an error.
  Status copy_from(int source_fd, std::uint64_t offset, std::uint64_t length);
  std::uint64_t size() const { return size_; }
  Status commit();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path staging, int fd)
      : target_(std::move(target)), staging_(std::move(staging)), fd_(fd) {}

  std::filesystem::path target_;
  std::filesystem::path staging_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace velmora::glb
