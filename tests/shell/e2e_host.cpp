// The windowed program with two extra QA commands: "qa_progress" sends three messages on
// its progress channel and one event from a worker thread, then answers "done";
// "qa_echo" answers what reached the back end: for raw calls the bytes prefixed with the
// "x-velmora-part" header, for JSON calls the calling window and the arguments;
// "qa_count" answers how many "qa_echo" calls reached the back end; "qa_bytes" answers
// `bytes` raw bytes of a fixed pattern (byte i = 7 i + i / 4096, modulo 256).
#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_assembly.h"
#include "core/channel.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::app::run_windowed(args, [](velmora::core::App& app, velmora::shell::Call& call) {
    static std::atomic<int> echoes = 0;
    if (call.command == "qa_count") {
      call.responder.json(std::to_string(echoes.load()));
      return true;
    }
    if (call.command == "qa_bytes") {
      const auto request = nlohmann::json::parse(call.body, nullptr, false);
      const auto size = request.is_object() ? request.value("bytes", std::size_t{0}) : std::size_t{0};
      std::string bytes(size, '\0');
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + (i >> 12)) & 255);
      call.responder.raw(std::move(bytes));
      return true;
    }
    if (call.command == "qa_echo") {
      ++echoes;
      if (call.kind == velmora::shell::PayloadKind::Raw) {
        const std::string* part = call.header("x-velmora-part");
        call.responder.raw((part ? *part : std::string("-")) + ":" + call.body);
      } else {
        call.responder.json(
            nlohmann::json{{"window", call.window}, {"args", nlohmann::json::parse(call.body, nullptr, false)}}.dump());
      }
      return true;
    }
    if (call.command != "qa_progress") return false;
    auto request = nlohmann::json::parse(call.body, nullptr, false);
    const auto id = request.is_object() && request.contains("progress") && request["progress"].is_object()
                        ? request["progress"].value("__velmoraChannel", std::uint64_t{0})
                        : std::uint64_t{0};
    auto task = std::make_shared<velmora::shell::Call>(std::move(call));
    app.runtime.spawn([&app, task, id] {
      velmora::core::Channel channel(app.shell(), task->window, id);
      for (int step = 1; step <= 3; ++step) channel.send({{"step", step}});
      app.shell().emit(task->window, "qa-event", R"({"done":true})");
      task->responder.json("\"done\"");
    });
    return true;
  });
}
