#pragma once
// Cache entries made for tests: sparse blobs and model folders with set last-write times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "asset_cache/pass.h"
#include "support/test_files.h"

namespace velmora::testing {

using asset_cache::CacheTime;

inline constexpr std::int64_t second = 1'000'000'000;
inline constexpr std::uint64_t mib = 1 << 20;
inline constexpr std::uint64_t gib = 1ull << 30;

inline void set_time(const std::filesystem::path& path, CacheTime time) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time / second;
  times[0].tv_nsec = times[1].tv_nsec = time % second;
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A sparse file of size bytes written at time.
inline void sparse_file(const std::filesystem::path& path, std::uint64_t size, CacheTime time) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  (void)::ftruncate(fd, static_cast<off_t>(size));
  ::close(fd);
  set_time(path, time);
}

// A blob named by 62 digits of `digit` in sub-folder `sub`; its scan name.
inline std::string make_blob(const std::filesystem::path& data, const std::string& sub, char digit, std::uint64_t size,
                             CacheTime time, bool index = false) {
  const std::string name(62, digit);
  const auto file = data / "vps-assets-v1" / sub / name;
  sparse_file(file, size, time);
  if (index) write_file(file.string() + ".index", "");
  return "blob/" + sub + "/" + name;
}

inline std::string server_key(char digit) { return "0000000000000002-e2-" + std::string(40, digit); }

// A model folder with "entry.json" written at time (none when time is negative).
inline std::string make_model(const std::filesystem::path& data, const std::string& key, std::uint64_t size,
                              CacheTime time) {
  const auto folder = data / "local-models-v1" / key;
  sparse_file(folder / "model.glb", size, time);
  if (time >= 0) sparse_file(folder / "entry.json", 0, time);
  return "model/" + key;
}

}  // namespace velmora::testing
