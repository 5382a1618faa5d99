/*
 * Instantiates the record read and write support for each view-model and agent record. It then
 * exposes two output forms per record: text made by detail::write_value and nlohmann values made
 * by detail::to_json_value. Every public writer here is a one-line wrapper over these two helpers,
 * so changing a record's declaration changes both forms together.
 */
#include "records/viewmodel_records.h"

#include "records/record_io.h"

// ViewModelData and AgentPaint are flattened into exports, and AgentClip and UnsupportedClip
// appear only inside AgentClipLibrary. Each still gets its own expansion here.
VELMORA_RECORD_IO(velmora::records::ViewModelData);
VELMORA_RECORD_IO(velmora::records::AgentPaint);
VELMORA_RECORD_IO(velmora::records::Origin);
VELMORA_RECORD_IO(velmora::records::AgentClip);
VELMORA_RECORD_IO(velmora::records::UnsupportedClip);
VELMORA_RECORD_IO(velmora::records::AgentClipLibrary);
VELMORA_RECORD_IO(velmora::records::ViewModelExport);
VELMORA_RECORD_IO(velmora::records::AgentExport);
VELMORA_RECORD_IO(velmora::records::AgentClipExport);

namespace velmora::records {
namespace {

// These records hold only text, numbers and maps with text keys, so writing cannot fail.
template <class T>
std::string text_of(const T& record) {
  std::string out;
  detail::write_value(out, record);
  return out;
}

template <class T>
nlohmann::json value_of(const T& record) {
  // Starts as a null value and is then filled in place from the record's declared fields.
  nlohmann::json out;
  detail::to_json_value(record, out);
  return out;
}

}  // namespace

std::string write_local_model_response(LocalExport result) { return text_of(result); }
std::string write_local_viewmodel_response(ViewModelExport result) { return text_of(result); }
std::string write_agent_clip_response(AgentClipExport result) { return text_of(result); }
std::string write_animation_library_response(const AgentClipLibrary& result) { return text_of(result); }
std::string write_local_agent_response(AgentExport result) { return text_of(result); }

std::string write_origin(const Origin& origin) { return text_of(origin); }

nlohmann::json write_view_model_data(const ViewModelData& data) { return value_of(data); }
nlohmann::json write_local_viewmodel(const ViewModelExport& result) { return value_of(result); }
nlohmann::json write_agent_result(const AgentExport& result) { return value_of(result); }
nlohmann::json write_agent_clip_result(const AgentClipExport& result) { return value_of(result); }

}  // namespace velmora::records
