// Fuzzes the VPK directory reader, the clip reference reader and the whole animation library read
// (references and classification) with arbitrary bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "local_models/agent_library.h"
#include "vpk/resource_references.h"
#include "vpk/vpk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)velmora::vpk::parse_vpk_directory(bytes);
  (void)velmora::vpk::list_vpk_entries(bytes);
  (void)velmora::vpk::read_resource_references(bytes);
  (void)velmora::vpk::find_vpk_entry(bytes, "animation/anims/world/rifle/rifle_ak/draw_ak.vnmclip_c");

  // The whole file road: header, tree and the heads of every listed clip.
  const int fd = ::memfd_create("pak01_dir.vpk", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto directory = velmora::vpk::read_vpk_directory(path)) {
      for (const auto& entry : directory->entries) {
        if (auto head = velmora::vpk::read_vpk_entry_head(directory->files, path, directory->data_base, entry)) {
          (void)velmora::vpk::read_resource_references(*head);
        }
      }
    }
    // A damaged clip must become "unreadable" and a damaged directory an error, never a crash.
    if (auto library = velmora::local_models::read_agent_animation_library(path)) {
      std::ostringstream document;
      velmora::local_models::serialize_agent_clip_library(document, *library);
    }
  }
  ::close(fd);
  return 0;
}
