#pragma once
// Which decompiler the local builds run: the program that VELMORA_DECOMPILER names, else the one
// chosen in the settings store, else the carried one; and the checks and storage of that choice.
// A named program that fails the checks of "Choose…" is refused, never replaced by another one.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "local_models/exporter.h"
#include "platform/result.h"
#include "records/record.h"

namespace velmora::local_models {

inline constexpr const char* decompiler_environment_variable = "VELMORA_DECOMPILER";

enum class DecompilerSource { environment, settings, carried };

struct DecompilerInUse {
  DecompilerSource source = DecompilerSource::carried;
  std::optional<std::filesystem::path> program;  // none for the carried one; the value as named when refused
  std::optional<std::string> refusal;            // the choice check's text when the named value may not run
};

// Looks at the environment and the settings store; an empty value or one that cannot be read
// counts as none. A named value is checked as "Choose…" checks it, against "local-models-v1".
DecompilerInUse decompiler_in_use();

// A refused choice's text for builds, naming where the value came from; none when it may run.
std::optional<std::string> decompiler_refusal_text(const DecompilerInUse& in_use);

// The decompiler a build runs: a chosen program as it is, or the carried one written out in root;
// a refused choice fails with decompiler_refusal_text.
Result<Decompiler> prepare_decompiler(const std::filesystem::path& root, const DecompilerInUse& in_use);
Result<Decompiler> prepare_decompiler(const std::filesystem::path& root);

// Refuses a path that cannot be the chosen decompiler; cache_root is the folder the carried one and
// the builds live in, which no chosen program may come from.
Status check_decompiler_choice(std::string_view path, const std::filesystem::path& cache_root);

// The path kept in the settings store, if any.
std::optional<std::string> saved_decompiler_path();
// Writes (with a path) or removes (without) the kept path.
Status save_decompiler_path(const std::optional<std::string>& path);

// The first line the program prints for "--version", run in its own folder; none when it fails.
std::optional<std::string> decompiler_version(const std::filesystem::path& program);

// The settings page's view of the decompiler, keys in ascending order.
struct DecompilerStatus {
  std::optional<std::string> path;
  std::optional<std::string> refusal;  // the choice check's text for a named value that may not run
  std::optional<std::string> saved;
  std::string source;
  bool test_only = false;
  std::optional<std::string> version;
};
inline auto record_declaration(const DecompilerStatus*) {
  using namespace records::declare;
  using R = DecompilerStatus;
  return record<R>("DecompilerStatus", optional("path", &R::path), optional("refusal", &R::refusal),
                   optional("saved", &R::saved), required("source", &R::source), required("testOnly", &R::test_only),
                   optional("version", &R::version));
}

// The page's view of the decompiler in use; a chosen program that may run is asked for its version.
DecompilerStatus decompiler_status();

// The file picker: the chosen path, nothing when cancelled, or the dialog's error text.
using DecompilerPicker = std::function<Result<std::optional<std::string>>()>;

// Nothing when the picker was cancelled, else the new status; a refused path leaves the kept one
// unchanged.
Result<std::optional<DecompilerStatus>> choose_decompiler_status(const DecompilerPicker& pick,
                                                                 const std::filesystem::path& cache_root);
// The same with the status as JSON text.
Result<std::optional<std::string>> choose_decompiler(const DecompilerPicker& pick,
                                                     const std::filesystem::path& cache_root);

}  // namespace velmora::local_models
