/*
 * Reads the published components manifest from text or from a file, and writes the manifest and
 * the components report into a caller's string through detail::write_value. The manifest's
 * declaration marks every key defaulted or optional_defaulted, none required. A file is loaded
 * whole in binary mode, and then read_text parses it. A failed open or read returns the system
 * message for errno instead of a parse error.
 */
#include "records/published_components.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "records/record_io.h"

namespace velmora::records {

// The fifteen keys are camelCase, and each maps to the snake_case member of the same words.
auto record_declaration(const PublishedComponents*) {
  using namespace declare;
  using R = PublishedComponents;
  // Error texts name it "struct Components", like the server's view of the same document.
  return record<R>("Components", defaulted("version", &R::version), defaulted("revision", &R::revision),
                   optional_defaulted("agentLibrary", &R::agent_library), defaulted("models", &R::models),
                   defaulted("weapons", &R::weapons), defaulted("gloves", &R::gloves), defaulted("agents", &R::agents),
                   defaulted("viewmodels", &R::viewmodels), defaulted("agentPresets", &R::agent_presets),
                   defaulted("agentClips", &R::agent_clips), defaulted("agentClipWeapons", &R::agent_clip_weapons),
                   defaulted("paints", &R::paints), defaulted("appearances", &R::appearances),
                   defaulted("props", &R::props), defaulted("images", &R::images));
}

}  // namespace velmora::records

VELMORA_RECORD_IO(velmora::records::PublishedComponents);
VELMORA_RECORD_IO(velmora::records::ComponentsReport);

namespace velmora::records {

Result<PublishedComponents> read_components_manifest_text(std::string_view text) {
  return read_text<PublishedComponents>(text);
}

Result<PublishedComponents> read_components_manifest(const std::filesystem::path& file) {
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    // The message comes from errno as the failed open left it, so the caller sees a system reason
    // rather than a JSON error.
    if (!in) return fail(std::error_code(errno, std::system_category()).message());
    // Binary mode keeps "\r\n" as two bytes, so the reader's error columns count the file's bytes
    // exactly.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(std::error_code(errno, std::system_category()).message());
  }  // closed before reading, whatever the outcome
  // An empty file reaches the parser as empty text, and its error reports column 0.
  return read_components_manifest_text(text);
}

void write_components_manifest(std::string& out, const PublishedComponents& index) { detail::write_value(out, index); }

void write_components_report(std::string& out, const ComponentsReport& report) { detail::write_value(out, report); }

}  // namespace velmora::records
