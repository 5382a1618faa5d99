// velmora-ipc [--window LABEL] [--body FILE] [--header NAME:VALUE]... [--out FILE] COMMAND [JSON]
//
// Runs one call through the program's command table on the headless shell, as if the
// page of window LABEL had sent it. Prints the JSON answer as one line on stdout (raw
// answers go to --out, or stdout), the failure text as one line with exit code 1, and
// each progress message and event on stderr.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/app.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

namespace {

constexpr const char* usage =
    "usage: velmora-ipc [--window LABEL] [--body FILE] [--header NAME:VALUE]... [--out FILE] COMMAND [JSON]";

struct Options {
  std::string window = "main";
  std::optional<std::string> body_file;
  std::vector<velmora::shell::Header> headers;
  std::optional<std::string> out_file;
  std::string command;
  std::string json = "{}";
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--window" || arg == "--body" || arg == "--header" || arg == "--out") {
      auto v = value();
      if (!v) return std::nullopt;
      if (arg == "--window") {
        options.window = *v;
      } else if (arg == "--body") {
        options.body_file = *v;
      } else if (arg == "--out") {
        options.out_file = *v;
      } else {
        const auto colon = v->find(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        std::string name = v->substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string content = v->substr(colon + 1);
        if (!content.empty() && content.front() == ' ') content.erase(0, 1);
        options.headers.push_back({name, content});
      }
    } else if (arg == "--") {
      for (++i; i < argc; ++i) positional.push_back(argv[i]);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) return std::nullopt;
  options.command = positional[0];
  if (positional.size() == 2) options.json = positional[1];
  return options;
}

std::string one_line(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  velmora::shell::Call call;
  call.command = options->command;
  call.window = options->window;
  if (options->body_file) {
    std::ifstream in(*options->body_file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "velmora-ipc: cannot read %s\n", options->body_file->c_str());
      return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    call.kind = velmora::shell::PayloadKind::Raw;
    call.body = bytes.str();
    call.headers = options->headers;
    call.headers.push_back({"content-type", "application/octet-stream"});
  } else {
    call.kind = velmora::shell::PayloadKind::Json;
    call.body = options->json;
    call.headers = options->headers;
    call.headers.push_back({"content-type", "application/json"});
  }

  velmora::shell::HeadlessShell::Listener listener;
  listener.channel = [](const std::string&, std::uint64_t, std::uint64_t, const std::string& message) {
    std::fprintf(stderr, "progress %s\n", message.c_str());
  };
  listener.event = [](const std::string&, const std::string& event, const std::string& payload) {
    std::fprintf(stderr, "event %s %s\n", event.c_str(), payload.c_str());
  };
  velmora::shell::HeadlessShell shell({"startup", "main"}, listener);
  // Never destroyed: a task may still be finishing when main returns.
  static velmora::App* const app_state = new velmora::App(shell, velmora::shell::shared_runtime());
  velmora::App& app = *app_state;
  const auto answer =
      shell.invoke([&app](velmora::shell::Call c) { velmora::invoke_handler(app, std::move(c)); }, std::move(call));
  switch (answer.kind) {
    case velmora::shell::Answer::Kind::Json:
      std::printf("%s\n", answer.body.c_str());
      return 0;
    case velmora::shell::Answer::Kind::Raw:
      if (options->out_file) {
        std::ofstream out(*options->out_file, std::ios::binary | std::ios::trunc);
        out.write(answer.body.data(), static_cast<std::streamsize>(answer.body.size()));
        if (!out.flush()) {
          std::fprintf(stderr, "velmora-ipc: cannot write %s\n", options->out_file->c_str());
          return 1;
        }
      } else {
        std::fwrite(answer.body.data(), 1, answer.body.size(), stdout);
      }
      return 0;
    case velmora::shell::Answer::Kind::Failure:
      std::printf("%s\n", one_line(answer.body).c_str());
      return 1;
  }
  return 1;
}
