#pragma once
// The words of a decompiled Source 2 material text that the prop and charm bake reads: the
// parameter table, when a value reads as a number, and the texture file a parameter names.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::glb {

// Key to raw value text; the first line naming a key wins.
using MaterialParams = std::map<std::string, std::string>;

// Lines holding at least four double quotes give (first quoted word, second quoted word); the
// rest (section names, braces, comments) is skipped.
MaterialParams parse_material_params(std::string_view text);
// The system's text when the file is missing or unreadable; "invalid UTF-8" when it is not text.
Result<MaterialParams> read_material_params(const std::filesystem::path& path);

// [+-]?(D(.D?)?|.D)([eE][+-]?D)? with D one or more digits, or "inf", "infinity", "nan" in any
// case; nothing else, not even surrounding white space. Out-of-range literals become ±inf or 0.
std::optional<double> read_number(std::string_view text);
// A value that reads as a finite number.
std::optional<double> usable_number(const MaterialParams& params, const std::string& key);
// A signed 64-bit decimal: optional sign, digits only, within range.
std::optional<std::int64_t> read_integer(std::string_view text);
// "[a b c]": the pieces between the brackets split at Unicode white space, each reading as a
// number; nothing when the value has no brackets or a piece does not read.
std::optional<std::vector<double>> read_vector(std::string_view text);

// The existing regular file that the parameter's value names inside the folder (its last path
// part, or that part with the extension "png"). Texts: "Charm material has no {key}",
// "Invalid charm {key}", "Charm texture is missing: {key} ({file name})".
Result<std::filesystem::path> resolve_charm_texture(const std::filesystem::path& folder, const MaterialParams& params,
                                                    const std::string& key);

}  // namespace velmora::glb
