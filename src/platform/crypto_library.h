#pragma once

namespace velmora::platform {

// OpenSSL frees its state from an exit handler unless told not to. The windowed program's tasks
// may still run when it returns from main, and one that hashed or downloaded then took a freed
// lock and crashed the exit. Called before any thread uses OpenSSL, this keeps its state to the
// process's end.
void keep_crypto_library_at_exit();

}  // namespace velmora::platform
