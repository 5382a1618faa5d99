#pragma once
// The program's version, as the application configuration announces it and the online services
// report it.
namespace velmora::core {

inline constexpr const char* app_version = "0.7.40";

}  // namespace velmora::core
