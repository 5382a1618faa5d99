#pragma once
// The local sticker cache "local-stickers-v1": one folder per sticker key, built in a stage folder
// named after its process and published by one rename, and the bodies of "prepare_local_sticker"
// and "read_local_sticker".
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/poisonable_lock.h"
#include "platform/result.h"
#include "records/sticker_records.h"

namespace velmora::local_models {

inline constexpr const char* sticker_cache_dir_name = "local-stickers-v1";
inline constexpr std::uint64_t kStickerAssetLimit = 67'108'864;

// SHA-256 of "v1/{stamp:016x}/{material}" as 64 lower-case hexadecimal digits.
std::string sticker_cache_key(std::uint64_t stamp, std::string_view material);

// One sticker export at a time in the process, apart from the model builds' lock.
platform::PoisonableLock& sticker_export_lock();

// The folder's "entry.json" when it names this key, has a colour image and every file it lists is
// a plain name of a whole file in the folder, as the model caches check theirs (entry_files.h);
// else "Invalid cached sticker material", or the read or parse failure's text.
Result<records::Entry> load_sticker_entry(const std::filesystem::path& folder, std::string_view key);

// The material answer of a cached sticker, exporting it first when needed.
Result<records::StickerMaterial> prepare_local_sticker(const std::string& sticker_id);

// The bytes of one file of a prepared sticker.
Result<std::string> read_local_sticker(std::string_view key, std::string_view asset);

}  // namespace velmora::local_models
