/*
 * Text entry points for sticker cache entries, sticker materials and paint packages. Readers hand
 * the text to read_text and return its result unchanged. Writers go through text_of, which writes
 * the record with detail::write_value into a string reserved at 128 bytes.
 */
#include "records/sticker_records.h"

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::StickerMaterial);
VELMORA_RECORD_IO(velmora::records::Entry);
VELMORA_RECORD_IO(velmora::records::PaintPackage);

namespace velmora::records {
namespace {

template <class T>
std::string text_of(const T& record) {
  std::string out;
  out.reserve(128);
  detail::write_value(out, record);
  return out;
}

}  // namespace

Result<Entry> read_sticker_entry(std::string_view text) { return read_text<Entry>(text); }
std::string write_sticker_entry(const Entry& entry) { return text_of(entry); }
std::string write_sticker_material(const StickerMaterial& material) { return text_of(material); }
Result<PaintPackage> read_paint_package(std::string_view text) { return read_text<PaintPackage>(text); }

}  // namespace velmora::records
