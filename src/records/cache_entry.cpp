/*
 * Expands the shared record I/O macro for CacheEntry, whose fields are declared in its header.
 */
#include "records/cache_entry.h"

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::CacheEntry);
