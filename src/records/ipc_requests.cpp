/*
 * Expands the record I/O macro for each front-end request record, and turns an export profile into
 * its JSON name.
 */
#include "records/ipc_requests.h"

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::LocalModelRequest);
VELMORA_RECORD_IO(velmora::records::LocalViewModelRequest);
VELMORA_RECORD_IO(velmora::records::LocalAgentRequest);
VELMORA_RECORD_IO(velmora::records::AgentRequest);
VELMORA_RECORD_IO(velmora::records::AgentLibraryRequest);
VELMORA_RECORD_IO(velmora::records::AgentClipRequest);
VELMORA_RECORD_IO(velmora::records::ClipRequest);
VELMORA_RECORD_IO(velmora::records::FileRequest);
VELMORA_RECORD_IO(velmora::records::ExportRequest);

namespace velmora::records {

nlohmann::json export_target_to_value(ExportTarget target) {
  // The name table is indexed by the enumerator's integer value, so its order must follow the
  // enum's order. For example, blender (3) gives "blender".
  return std::string(text_enum_names(target)[static_cast<std::size_t>(target)]);
}

}  // namespace velmora::records
