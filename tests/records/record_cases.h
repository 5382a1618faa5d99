#pragma once
// Reads a text as a record and writes it back; an error comes out as "error: " + its text, so a
// table of cases can hold both outcomes.
#include <string>
#include <string_view>

#include "records/record.h"

namespace velmora::records::testing {

template <class T>
std::string read_and_write(std::string_view text) {
  auto record = read_text<T>(text);
  if (!record) return "error: " + record.error();
  auto written = write_text(*record);
  if (!written) return "write error: " + written.error();
  return *written;
}

struct TextCase {
  std::string_view input;
  std::string_view expected;  // the text written back, or "error: ..."
};

}  // namespace velmora::records::testing
