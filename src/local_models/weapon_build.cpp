#include "local_models/weapon_build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "data_tables/item_tables.h"
#include "local_models/build_frame.h"
#include "local_models/build_lock.h"
#include "local_models/local_key.h"
#include "local_models/model_extraction.h"
#include "model_cache/model_cache.h"
#include "platform/atomic_file.h"
#include "platform/cache_folder.h"
#include "platform/data_dir.h"
#include "platform/eintr.h"

namespace velmora::local_models {

using model_cache::stamp_hex;
using platform::PoisonableLock;
using platform::resolve_data_dir;

namespace fs = std::filesystem;

PoisonableLock& local_build_lock() {
  static PoisonableLock lock;
  return lock;
}

PoisonableLock& agent_clip_build_lock() {
  static PoisonableLock lock;
  return lock;
}

namespace {

// How often the lock file is looked for again when another process's mend replaced it meanwhile;
// a plain file at its name is taken at the first look.
constexpr int kLockFileLooks = 8;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock file name in the open folder, locked. Opened without following a link or waiting on a
// pipe; a link (itself, never what it leads to), a folder or a pipe at its name would fail every
// build for good, and goes to make room for the file. A lock taken on a file that a mend removed
// meanwhile keeps nobody out, so the lock counts only on the file still at the name.
Result<platform::UniqueFd> lock_file_at(int folder, const std::string& name) {
  for (int look = 0; look < kLockFileLooks; ++look) {
    if (!platform::remove_untrusted_at(folder, name, platform::OwnEntry::file))
      return fail(platform::system_message(errno));
    platform::UniqueFd file(platform::retry_on_eintr(
        [&] { return ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666); }));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0) {
      // Something other than a file was put there since the look above.
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) continue;
      return fail(platform::system_message(errno));
    }
    if (!S_ISREG(opened.st_mode)) continue;
    if (platform::retry_on_eintr([&] { return ::flock(file.get(), LOCK_EX); }) != 0)
      return fail(platform::system_message(errno));
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named)) return file;
  }
  return fail(platform::system_message(EAGAIN));
}

}  // namespace

LocalBuildLock::LocalBuildLock(const fs::path& root, LocalBuildKind kind)
    : guard_(kind == LocalBuildKind::model ? local_build_lock() : agent_clip_build_lock()) {
  if (guard_.poisoned()) {
    status_ = fail("Локальный экспорт недоступен");
    return;
  }
  auto opened = platform::open_cache_folder(root.parent_path(), {root.filename().native()});
  if (!opened) {
    status_ = fail("Не удалось открыть кэш: " + opened.error());
    return;
  }
  const char* name = kind == LocalBuildKind::model ? local_build_lock_name : agent_clip_build_lock_name;
  auto locked = lock_file_at(opened->get(), name);
  if (!locked) {
    status_ = fail("Не удалось открыть кэш: " + locked.error());
    return;
  }
  file_ = std::move(*locked);
}

Result<fs::path> local_models_dir() {
  auto data = resolve_data_dir();
  if (!data) return fail("Папка кэша недоступна: " + data.error());
  fs::path root = *data / local_models_dir_name;
  // Entries behind a link would lie outside what the asset cache counts and evicts.
  if (auto real = platform::refuse_linked_folder(root); !real) return fail("Папка кэша недоступна: " + real.error());
  return root;
}

std::string local_model_key(std::uint64_t stamp, const records::LocalModelRequest& request) {
  return fmt::format("{}-{}-{}", stamp_hex(stamp), request.definition_index, request.paint_index.value_or(0));
}

records::CacheEntry new_cache_entry(std::string key) {
  records::CacheEntry entry;
  entry.result.key = std::move(key);
  entry.result.model = "model";
  entry.files = {{"model", "model.glb"}};
  return entry;
}

PreparedPaint prepare_weapon_paint(const Decompiler& cli, const fs::path& archive, std::uint32_t definition_index,
                                   std::optional<std::uint32_t> paint_index, const fs::path& work_folder,
                                   std::string_view prefix, AssetFiles& files) {
  if (!paint_index || *paint_index == 0) return {};
  auto paint = export_paint(cli, archive, definition_index, *paint_index, work_folder, prefix, files);
  if (paint) return {std::move(*paint), std::nullopt};
  std::error_code ignored;
  fs::remove_all(work_folder / (std::string(prefix) + "paint-raw"), ignored);
  return {std::nullopt, std::move(paint.error())};
}

Result<std::string> paint_missing_input_error(const AssetFiles& files, std::string_view prefix,
                                              const std::string& name) {
  if (!files.contains(name)) return fail("В покрытии отсутствует нужная текстура");
  return std::string(prefix) + name;
}

Status clip_cancel_check(const std::atomic<bool>& cancelled) {
  if (cancelled.load()) return fail("Загрузка анимации отменена");
  return {};
}

Result<records::LocalExport> build_local_model(const fs::path& root, const records::LocalModelRequest& request) {
  auto models = data_tables::load_model_index();
  if (!models) return fail(std::move(models.error()));
  const auto model = models->find(request.definition_index);
  if (model == models->end()) return fail("У этого предмета нет локальной модели");
  auto source = local_key_source();
  if (!source) return fail(std::move(source.error()));
  const std::string key = local_model_key(source->key_stamp, request);

  auto stored =
      run_local_build(root, key, source->decompiler, [&](const LocalStage& stage) -> Result<records::CacheEntry> {
        if (auto exported =
                export_weapon_model(stage.exporter, source->archive, model->second, stage.folder / "model.glb",
                                    request.definition_index, request.paint_index);
            !exported)
          return fail(std::move(exported.error()));

        records::CacheEntry entry = new_cache_entry(key);
        PreparedPaint paint = prepare_weapon_paint(stage.exporter, source->archive, request.definition_index,
                                                   request.paint_index, stage.folder, "", entry.files);
        entry.result.paint = std::move(paint.paint);
        entry.result.paint_error = std::move(paint.error);
        return entry;
      });
  if (!stored) return fail(std::move(stored.error()));
  return std::move(stored->result);
}

}  // namespace velmora::local_models
