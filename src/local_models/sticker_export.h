#pragma once
// One sticker material exported from the game archive into a staging folder of the sticker cache:
// the decompiled material text, one PNG per texture map the viewer understands, and the
// material's numeric parameters. Texts are English.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "local_models/decompiler_choice.h"
#include "platform/result.h"
#include "records/sticker_records.h"

namespace velmora::local_models {

// Key to raw value: lines with at least four double quotes give (first quoted word, second
// quoted word); a key given twice keeps its last value.
std::map<std::string, std::string> parse_sticker_material_text(std::string_view text);

// The material parameters the viewer reads: "g_" keys that are no texture ("g_t"), and texture
// keys given as a constant vector ("Texture…" with a value starting "[").
std::map<std::string, std::string> sticker_params(const std::map<std::string, std::string>& material);

// The first sample of every pixel of the source PNG as an 8-bit greyscale PNG of the same size.
Status write_scratch_map(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes "material.vmat" and "<slot>.png" files into the staging folder; "raw" inside it holds the
// decompiler's output while the export runs; the decompiler is the one the key names. The entry's
// result and file map.
Result<records::Entry> prepare_sticker_material(const std::filesystem::path& local_models_root,
                                                const DecompilerInUse& decompiler, const std::filesystem::path& archive,
                                                std::string_view material, const std::filesystem::path& staging,
                                                std::string_view key);

}  // namespace velmora::local_models
