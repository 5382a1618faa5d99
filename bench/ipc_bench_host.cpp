// The windowed program with two bench commands: "qa_blob" answers `bytes` raw bytes
// (a JSON argument; with `discard` true it makes them and answers null, which times making
// them alone), "qa_ping" answers null at once on the calling thread, "qa_sink" takes a raw body
// and answers its length (the page-to-back-end transport alone).
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_assembly.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::app::run_windowed(args, [](velmora::core::App&, velmora::shell::Call& call) {
    if (call.command == "qa_ping") {
      call.responder.json("null");
      return true;
    }
    if (call.command == "qa_sink") {
      call.responder.json(std::to_string(call.body.size()));
      return true;
    }
    if (call.command != "qa_blob") return false;
    const auto request = nlohmann::json::parse(call.body, nullptr, false);
    const auto size = request.is_object() ? request.value("bytes", std::uint64_t{0}) : std::uint64_t{0};
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
    if (request.is_object() && request.value("discard", false))
      call.responder.json("null");
    else
      call.responder.raw(std::move(bytes));
    return true;
  });
}
