// The windowed program with one extra QA command, "qa_progress", which sends three
// messages on its progress channel from a worker thread and then answers "done".
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_assembly.h"
#include "commands/channel.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return velmora::run_windowed(args, [](velmora::App& app, velmora::shell::Call& call) {
        if (call.command != "qa_progress") return false;
        auto request = nlohmann::json::parse(call.body, nullptr, false);
        const auto id = request.is_object() && request.contains("progress") && request["progress"].is_object()
                            ? request["progress"].value("__velmoraChannel", std::uint64_t{0})
                            : std::uint64_t{0};
        auto task = std::make_shared<velmora::shell::Call>(std::move(call));
        app.runtime.spawn([&app, task, id] {
            velmora::Channel channel(app.shell(), task->window, id);
            for (int step = 1; step <= 3; ++step) channel.send({{"step", step}});
            task->responder.json("\"done\"");
        });
        return true;
    });
}
