// velmora-protect [--unprotect] creator-stats|profile-device
//
// Protects stdin for this user and the named purpose and writes the blob to stdout (or, with
// --unprotect, the reverse). This is how the statistics owner puts "creator-stats.dpapi" in the
// data folder on Linux.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/protect.h"

namespace {

constexpr const char* usage = "usage: velmora-protect [--unprotect] creator-stats|profile-device";

}  // namespace

int main(int argc, char** argv) {
  bool unprotect = false;
  int next = 1;
  if (argc > next && std::string(argv[next]) == "--unprotect") {
    unprotect = true;
    ++next;
  }
  if (argc != next + 1) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  const std::string purpose = argv[next];
  if (purpose != velmora::platform::protect_purpose_stats && purpose != velmora::platform::protect_purpose_profile) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (unprotect) {
    auto plain = velmora::platform::unprotect_data(input, purpose);
    if (!plain) {
      std::fprintf(stderr, "velmora-protect: the data cannot be unprotected for this user and purpose\n");
      return 1;
    }
    std::fwrite(plain->view().data(), 1, plain->size(), stdout);
  } else {
    auto blob = velmora::platform::protect_data(input, purpose);
    velmora::platform::wipe(input);
    if (!blob) {
      std::fprintf(stderr, "velmora-protect: the data cannot be protected (key folder unavailable or refused)\n");
      return 1;
    }
    std::fwrite(blob->data(), 1, blob->size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
