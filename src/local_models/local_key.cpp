#include "local_models/local_key.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "model_cache/model_cache.h"
#include "platform/atomic_file.h"
#include "platform/unicode.h"
#include "steam/steam.h"

namespace velmora::local_models {

namespace fs = std::filesystem;

Result<LocalKeySource> local_key_source() {
  DecompilerInUse decompiler = decompiler_in_use();
  if (auto refused = decompiler_refusal_text(decompiler)) return fail(std::move(*refused));
  auto stamp = model_cache::archive_stamp(steam::saved_cs2_archive_path, steam::find_cs2_archive);
  if (!stamp) return fail(std::move(stamp.error()));
  LocalKeySource source{std::move(stamp->archive), stamp->stamp, std::move(decompiler), stamp->stamp};
  if (!source.decompiler.program) return source;

  // Path, size and last write of the file itself: cheap, and unlike a version line they change
  // with any replacement of the program, through whatever links lead to it.
  const fs::path& program = *source.decompiler.program;
  std::error_code error;
  const fs::path real = fs::canonical(program, error);
  struct stat info {};
  if (error || ::stat(real.c_str(), &info) != 0) {
    const std::string reason = error ? error.message() : platform::system_message(errno);
    return fail(
        fmt::format("Не удалось проверить декомпилятор {}: {}", platform::utf8_lossy(program.string()), reason));
  }
  source.key_stamp = model_cache::chosen_decompiler_stamp(
      source.archive_stamp, real.native(), static_cast<std::uint64_t>(info.st_size),
      model_cache::unix_to_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec));
  return source;
}

}  // namespace velmora::local_models
