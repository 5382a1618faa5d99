/*
 * Expands the record I/O macro for each record of the components index, and offers one call that
 * reads the whole index from JSON text.
 */
#include "records/components.h"

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::Gloves);
VELMORA_RECORD_IO(velmora::records::Agent);
VELMORA_RECORD_IO(velmora::records::Viewmodel);
VELMORA_RECORD_IO(velmora::records::Appearance);
VELMORA_RECORD_IO(velmora::records::Prop);
VELMORA_RECORD_IO(velmora::records::Components);

namespace velmora::records {

// The text is read through the generic record reader; version and revision are not checked here.
Result<Components> read_server_components(std::string_view bytes) { return read_text<Components>(bytes); }

}  // namespace velmora::records
