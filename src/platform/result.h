#pragma once
// Failures are values: every fallible operation returns Result<T> with one error text.
#include <expected>
#include <string>

namespace velmora {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace velmora
