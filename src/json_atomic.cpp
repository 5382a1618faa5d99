#include "json_atomic.h"

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "records/json.h"

namespace velmora {
namespace {

constexpr std::string_view kWriteFailure = "Ошибка записи или чтения пакета ресурсов: ";

// The compact writers copy text bytes unchanged; a text that is not UTF-8 would make a file that
// no reader accepts, so it is refused before the old file is touched.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c < 0x80) continue;
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        for (int k = 0; k < extra; ++k, ++i) {
            if (i == text.size()) return false;
            const auto b = static_cast<unsigned char>(text[i]);
            if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
        }
    }
    return true;
}

}  // namespace

Status write_compact_json_atomic(const std::filesystem::path& target, std::string_view compact_json) {
    // A root or an empty path has no folder to stage in.
    if (target.relative_path().empty()) return fail("Папка для записи JSON недоступна");
    if (!is_valid_utf8(compact_json)) return fail("JSON text is not valid UTF-8");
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

}  // namespace velmora
