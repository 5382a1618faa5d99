#pragma once
// Failures are values: every fallible operation returns Result<T> with one error text.
#include <expected>
#include <string>

namespace velmora::platform {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace velmora::platform

// Every module speaks in these, so the whole program's namespace sees them.
namespace velmora {
using platform::fail;
using platform::Result;
using platform::Status;
}  // namespace velmora
