#pragma once
// The local model commands: builds, reads, the game folder and the carried item indexes.
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "local_models/agent_clip.h"
#include "platform/result.h"
#include "records/ipc_requests.h"

namespace velmora::local_models {

// The work of the build and read commands as their bodies run it on the blocking pool; an
// escaped exception is worded by the command's binding.

// "prepare_local_model": the LocalExport as JSON text.
Result<std::string> prepare_local_model_command(const records::LocalModelRequest& request);

// "prepare_local_viewmodel": the first-person answer as JSON text, keys in the answer's order.
Result<std::string> prepare_local_viewmodel_command(const records::LocalViewModelRequest& request);

// "prepare_local_agent": the agent answer as JSON text, keys in the answer's order.
Result<std::string> prepare_local_agent_command(const records::LocalAgentRequest& request);

// "prepare_local_agent_clip" for a registered request: the clip answer as JSON text, or "Загрузка
// анимации отменена" whatever the build gave once the request's flag is set.
Result<std::string> prepare_local_agent_clip_command(const records::AgentClipRequest& request,
                                                     const SharedCancelFlag& cancel);

// "local_agent_animation_library": the library as JSON text.
Result<std::string> local_agent_animation_library_command(const records::AgentLibraryRequest& request);

// "prepare_local_prop": the prop's LocalExport as JSON text.
Result<std::string> prepare_local_prop_command(const std::string& prop_id);

// "prepare_local_sticker": the StickerMaterial as JSON text.
Result<std::string> prepare_local_sticker_command(const std::string& sticker_id);

// "read_local_sticker": the file's raw bytes.
Result<std::string> read_local_sticker_command(std::string_view key, std::string_view asset);

// "read_local_model": the file's raw bytes.
Result<std::string> read_local_model_command(std::string_view key, std::string_view asset);

}  // namespace velmora::local_models

namespace velmora::local_models::commands {

void register_local_models_commands(core::CommandTable& table);

}  // namespace velmora::local_models::commands
