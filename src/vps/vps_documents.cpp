/*
 * Replaces a group of JSON documents so that each target is swapped whole by a rename. Each text
 * is checked for UTF-8 and written to an exclusive staging file in its target's folder. Once every
 * staged file is fsynced and closed, they are renamed in the given order. Any failure before the
 * renames unlinks every staged file. flush_folders then fsyncs the directories that received the
 * renames.
 */
#include "vps/vps_documents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace velmora::vps {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view write_failure = "Ошибка записи или чтения пакета ресурсов: ";
// Only EEXIST is retried, for a staging name that is already taken. Example: an EEXIST on attempt
// 63 gives 64 >= 64 and fails. Any other error fails at the first attempt.
constexpr int staging_attempts = 64;

std::string failure_text(int error) { return std::string(write_failure) + platform::system_message(error); }

struct Staged {
  fs::path path;
  platform::UniqueFd fd;
};

// O_EXCL|O_NOFOLLOW: never a planted link, never another writer's file.
Result<Staged> create_staging(const fs::path& folder) {
  for (int attempt = 0;; ++attempt) {
    Staged staged{folder / platform::staging_name(platform::file_stage_prefix), {}};
    staged.fd =
        platform::UniqueFd(::open(staged.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (staged.fd.valid()) return staged;
    if (errno != EEXIST || attempt + 1 >= staging_attempts) return fail(failure_text(errno));
  }
}

}  // namespace

Status replace_documents(std::span<const DocumentWrite> documents) {
  std::vector<Staged> staged;
  staged.reserve(documents.size());
  // This removes every file staged so far, including one whose write has just failed, since
  // push_back comes before the write.
  const auto abandon = [&](std::string text) -> Status {
    for (const Staged& file : staged) ::unlink(file.path.c_str());
    return fail(std::move(text));
  };
  for (const DocumentWrite& document : documents) {
    // A target with no relative part, such as "/" or an empty path, is refused before anything is
    // staged.
    if (document.target.relative_path().empty()) return abandon("Папка для записи JSON недоступна");
    // A text that is not UTF-8 would make a file that no reader accepts.
    if (!platform::is_valid_utf8(document.compact_json)) return abandon("JSON text is not valid UTF-8");
    // A bare file name is staged in the current directory, next to where it will be renamed.
    const fs::path folder = document.target.has_parent_path() ? document.target.parent_path() : fs::path(".");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return abandon(std::string(write_failure) + error.message());
    auto file = create_staging(folder);
    if (!file) return abandon(std::move(file.error()));
    staged.push_back(std::move(*file));
    if (const int written = platform::write_all(staged.back().fd.get(), document.compact_json))
      return abandon(platform::system_message(written));
    // Starts the write-back now, so the flushes below wait for all documents at once.
    (void)::sync_file_range(staged.back().fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (Staged& file : staged) {
    if (::fsync(file.fd.get()) != 0) return abandon(failure_text(errno));
    // A failed close can report a lost write on some file systems.
    if (::close(file.fd.release()) != 0) return abandon(failure_text(errno));
  }
  // The renames run in order. When rename i fails, the renames before it stay done and the staged
  // files from i on are unlinked. Example: of index and report, the index can be new while the
  // report is still old.
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (::rename(staged[i].path.c_str(), documents[i].target.c_str()) != 0) {
      const int error = errno;
      for (std::size_t j = i; j < staged.size(); ++j) ::unlink(staged[j].path.c_str());
      return fail(failure_text(error));
    }
  }
  return {};
}

Status flush_folders(std::span<const fs::path> folders) {
  for (const fs::path& folder : folders) {
    // The first folder that fails stops the loop, and the folders after it are not flushed.
    if (auto flushed = platform::fsync_dir(folder); !flushed) return fail(std::string(write_failure) + flushed.error());
  }
  return {};
}

}  // namespace velmora::vps
