#include "records/json_atomic.h"

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/unicode.h"
#include "records/json.h"

namespace velmora::records {
namespace {

constexpr std::string_view kWriteFailure = "Ошибка записи или чтения пакета ресурсов: ";

}  // namespace

Status write_compact_json_atomic(const std::filesystem::path& target, std::string_view compact_json) {
  // A root or an empty path has no folder to stage in.
  if (target.relative_path().empty()) return fail("Папка для записи JSON недоступна");
  // The compact writers copy text bytes unchanged; a text that is not UTF-8 would make a file that
  // no reader accepts, so it is refused before the old file is touched.
  if (!platform::is_valid_utf8(compact_json)) return fail("JSON text is not valid UTF-8");
  auto written = platform::write_file_atomic(target, compact_json);
  if (written) return {};
  // A failed write of the payload reports its own cause, as the writer would.
  if (written.error().step == platform::AtomicWriteStep::Write) return fail(written.error().message);
  return fail(std::string(kWriteFailure) + written.error().message);
}

Status write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value) {
  if (target.relative_path().empty()) return fail("Папка для записи JSON недоступна");
  return write_compact_json_atomic(target, records::write_json(value));
}

}  // namespace velmora::records
