#pragma once
// Generic JSON text <-> in-memory value (nlohmann::json; objects keep keys in ascending order).
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::records {

// Reads one JSON document. Integers >= 0 become unsigned numbers, negative integers signed ones,
// everything else (fractions, exponents, integers beyond 64 bits, -0) a 64-bit float. A key given
// twice keeps its last value. Errors carry " at line L column C" (see json_text.h).
Result<nlohmann::json> parse_json(std::string_view text);

// Compact text: no white space, keys in the value's (ascending) order, floats in their shortest
// round-trip form (see json_writer.cpp), NaN and infinities as null. Texts are written byte for
// byte; record writers (write_text) refuse texts that are not UTF-8.
std::string write_json(const nlohmann::json& value);
void append_json(std::string& out, const nlohmann::json& value);

}  // namespace velmora::records
