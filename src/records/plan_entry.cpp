/*
 * Applies VELMORA_RECORD_IO to the kind-tagged plan entry and to arrays of entries.
 */
#include "records/plan_entry.h"

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::PlanExportRequest);
VELMORA_RECORD_IO(std::vector<velmora::records::PlanExportRequest>);
