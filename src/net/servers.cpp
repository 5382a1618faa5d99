/*
 * Starts from the build-time names; only a QA run can override the primary, and an unset or empty
 * override leaves it unchanged.
 */
#include "net/servers.h"

namespace velmora::net {

using platform::EnvironmentLookup;

ServerNames configured_servers(const EnvironmentLookup& environment) {
  ServerNames names{VELMORA_PRIMARY_SERVER, VELMORA_CATALOGUE_SERVER};
  if (environment("VELMORA_QA_DATA_DIR")) {
    if (auto primary = environment("VELMORA_QA_PRIMARY_SERVER"); primary && !primary->empty()) names.primary = *primary;
  }
  return names;
}

}  // namespace velmora::net
