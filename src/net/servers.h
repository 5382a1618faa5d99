#pragma once
// The program's own servers, from the build settings VELMORA_PRIMARY_SERVER and
// VELMORA_CATALOGUE_SERVER; in QA runs (VELMORA_QA_DATA_DIR set) VELMORA_QA_PRIMARY_SERVER
// replaces the primary one, so tests can point it at a loopback server.
#include <string>

#include "platform/data_dir.h"

namespace velmora::net {

struct ServerNames {
  std::string primary;    // host text, e.g. "velmora.app"
  std::string catalogue;  // host text, e.g. "catalog.velmora.app"
};

ServerNames configured_servers(const platform::EnvironmentLookup& environment = platform::process_environment());

}  // namespace velmora::net
