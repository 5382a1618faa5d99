/*
 * Applies VELMORA_RECORD_IO to the two build-result records declared in model_results.h.
 */
#include "records/model_results.h"

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::LocalPaint);
VELMORA_RECORD_IO(velmora::records::LocalExport);
