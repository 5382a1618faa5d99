#pragma once
// "entry.json" of a model cache folder: the result answered to the front-end and the files of
// the build.
#include <map>
#include <optional>
#include <string>

#include "records/model_results.h"
#include "records/record.h"
#include "records/viewmodel_records.h"

namespace velmora::records {

struct CacheEntry {
  LocalExport result;
  std::map<std::string, std::string> files;  // asset name -> file name inside the key folder
  std::optional<ViewModelData> viewmodel;
  std::optional<AgentPaint> agent;
  std::optional<Origin> server;
  bool operator==(const CacheEntry&) const = default;
};
inline auto record_declaration(const CacheEntry*) {
  using namespace declare;
  using R = CacheEntry;
  return record<R>("CacheEntry", required("result", &R::result), required("files", &R::files),
                   optional_omitted("viewmodel", &R::viewmodel), optional_omitted("agent", &R::agent),
                   optional_defaulted_omitted("server", &R::server));
}

}  // namespace velmora::records
