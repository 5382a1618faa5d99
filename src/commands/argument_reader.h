#pragma once
// Reading the named arguments of an IPC call. Every command reads its arguments only
// through read_argument, which wraps the value reader's text in the command layer's
// "invalid args `key` for command `name`: ..." form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "result.h"
#include "shell/call.h"

namespace velmora {

struct CommandArgs {
    std::string_view command;
    shell::PayloadKind kind = shell::PayloadKind::Json;
    const nlohmann::json* payload = nullptr;  // the parsed JSON payload, null for raw bytes
};

// A progress channel reference made by the page: {"__velmoraChannel": id}.
struct ChannelRef {
    std::uint64_t id = 0;
};

// Defined for: bool, std::uint32_t, std::uint64_t, double, std::string, std::vector<std::uint8_t>,
// nlohmann::json (any value), ChannelRef, and std::optional of bool, std::uint32_t and std::string.
template <class T>
Result<T> read_argument(const CommandArgs& args, std::string_view key);

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

}  // namespace velmora
