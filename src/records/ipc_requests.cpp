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
