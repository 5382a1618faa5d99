#pragma once
// The C4 that an agent can hold: the game's own model cannot be carried, so the program carries a
// small model of its own, built from a script when the program is built.
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/result.h"

namespace velmora::local_models {

// The GLB's bytes: a skeleton root, a body mesh and one embedded PNG.
std::span<const std::uint8_t> carried_c4_model();

// Writes the model's bytes to destination. Error: "Не удалось подготовить модель C4: " and the cause.
Status write_carried_c4(const std::filesystem::path& destination);

}  // namespace velmora::local_models
