// velmora-ipc [--window LABEL] [--body FILE] [--header NAME:VALUE]... [--out FILE] [--link URL]... COMMAND [JSON]
// velmora-ipc --calls FILE
//
// --link delivers the links to the program's link listeners before the call, as a first start's
// command line would.
//
// Runs one call through the program's command table on the headless shell, as if the
// page of window LABEL had sent it. Prints the JSON answer as one line on stdout (raw
// answers go to --out, or stdout), the failure text as one line with exit code 1, and
// each progress message and event on stderr.
//
// --calls runs a list of calls in one process, so state such as an export session lives
// from one call to the next. FILE ("-" for stdin) holds one JSON object per line:
// {"command", "args" (default {}), "window" (default "main"), "body" (a raw body's file),
// "headers" (an object)}; blank lines are skipped. A string "@N" anywhere in "args" or "headers" stands for the
// answer of line N (from 1) when that answer was a JSON string. Each call prints one line:
// the JSON answer, "raw <byte count>" or "error: <text>"; the exit code is 1 when any failed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/commands.h"
#include "core/app.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

#include <nlohmann/json.hpp>

namespace {

constexpr const char* usage =
    "usage: velmora-ipc [--window LABEL] [--body FILE] [--header NAME:VALUE]... [--out FILE] [--link URL]... COMMAND "
    "[JSON]\n"
    "       velmora-ipc --calls FILE";

struct Options {
  std::string window = "main";
  std::optional<std::string> body_file;
  std::vector<velmora::shell::Header> headers;
  std::optional<std::string> out_file;
  std::vector<std::string> links;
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
    if (arg == "--window" || arg == "--body" || arg == "--header" || arg == "--out" || arg == "--link") {
      auto v = value();
      if (!v) return std::nullopt;
      if (arg == "--link") {
        options.links.push_back(*v);
      } else if (arg == "--window") {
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

velmora::shell::Answer run_call(velmora::shell::HeadlessShell& shell, velmora::core::App& app,
                                velmora::shell::Call call) {
  return shell.invoke([&app](velmora::shell::Call c) { velmora::app::invoke_handler(app, std::move(c)); },
                      std::move(call));
}

std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces every string "@N" by the answer of line N when that answer was a JSON string; other
// strings, and "@N" of a line without a string answer, stay as they are.
void substitute(nlohmann::json& value, const std::map<std::size_t, std::string>& answers) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() < 2 || text.size() > 12 || text[0] != '@' ||
        text.find_first_not_of("0123456789", 1) != std::string::npos)
      return;
    auto found = answers.find(std::stoull(text.substr(1)));
    if (found != answers.end()) value = found->second;
    return;
  }
  if (value.is_array() || value.is_object())
    for (auto& element : value) substitute(element, answers);
}

// One line of a calls file turned into a call, or the reason it cannot be.
std::optional<std::string> make_call(const std::string& line, const std::map<std::size_t, std::string>& answers,
                                     velmora::shell::Call& call) {
  auto entry = nlohmann::json::parse(line, nullptr, false);
  if (!entry.is_object() || !entry.contains("command") || !entry["command"].is_string())
    return "a call line is a JSON object with a \"command\"";
  call.command = entry["command"].get<std::string>();
  call.window = entry.value("window", std::string("main"));
  nlohmann::json args = entry.value("args", nlohmann::json::object());
  nlohmann::json headers = entry.value("headers", nlohmann::json::object());
  substitute(args, answers);
  substitute(headers, answers);
  if (!headers.is_object()) return "\"headers\" must be an object";
  for (const auto& [name, value] : headers.items()) {
    if (!value.is_string()) return "header values must be strings";
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    call.headers.push_back({lower, value.get<std::string>()});
  }
  if (entry.contains("body")) {
    if (!entry["body"].is_string()) return "\"body\" must be a file path";
    auto bytes = read_bytes(entry["body"].get<std::string>());
    if (!bytes) return "cannot read " + entry["body"].get<std::string>();
    call.kind = velmora::shell::PayloadKind::Raw;
    call.body = std::move(*bytes);
    call.headers.push_back({"content-type", "application/octet-stream"});
  } else {
    call.kind = velmora::shell::PayloadKind::Json;
    call.body = args.dump();
    call.headers.push_back({"content-type", "application/json"});
  }
  return std::nullopt;
}

int run_calls(velmora::shell::HeadlessShell& shell, velmora::core::App& app, std::istream& in) {
  std::map<std::size_t, std::string> string_answers;
  bool all_succeeded = true;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank lines still count
    velmora::shell::Call call;
    std::optional<std::string> problem;
    try {
      problem = make_call(line, string_answers, call);
    } catch (const nlohmann::json::exception& e) {
      problem = e.what();
    }
    if (problem) {
      std::printf("error: %s\n", problem->c_str());
      all_succeeded = false;
      continue;
    }
    const auto answer = run_call(shell, app, std::move(call));
    switch (answer.kind) {
      case velmora::shell::Answer::Kind::Json: {
        std::printf("%s\n", answer.body.c_str());
        auto value = nlohmann::json::parse(answer.body, nullptr, false);
        if (value.is_string()) string_answers[number] = value.get<std::string>();
        break;
      }
      case velmora::shell::Answer::Kind::Raw:
        std::printf("raw %zu\n", answer.body.size());
        break;
      case velmora::shell::Answer::Kind::Failure:
        std::printf("error: %s\n", one_line(answer.body).c_str());
        all_succeeded = false;
        break;
    }
    std::fflush(stdout);
  }
  return all_succeeded ? 0 : 1;
}

velmora::shell::HeadlessShell::Listener printing_listener() {
  velmora::shell::HeadlessShell::Listener listener;
  listener.channel = [](const std::string&, std::uint64_t, std::uint64_t, const std::string& message) {
    std::fprintf(stderr, "progress %s\n", message.c_str());
  };
  listener.event = [](const std::string&, const std::string& event, const std::string& payload) {
    std::fprintf(stderr, "event %s %s\n", event.c_str(), payload.c_str());
  };
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--calls") {
    if (argc != 3) {
      std::fprintf(stderr, "%s\n", usage);
      return 2;
    }
    std::ifstream file;
    const std::string source = argv[2];
    if (source != "-") {
      file.open(source);
      if (!file) {
        std::fprintf(stderr, "velmora-ipc: cannot read %s\n", source.c_str());
        return 2;
      }
    }
    velmora::shell::HeadlessShell shell({"startup", "main"}, printing_listener());
    // Never destroyed: a task may still be finishing when main returns.
    static velmora::core::App* const app_state = new velmora::core::App(shell, velmora::shell::shared_runtime());
    return run_calls(shell, *app_state, source == "-" ? std::cin : file);
  }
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

  velmora::shell::HeadlessShell shell({"startup", "main"}, printing_listener());
  // Never destroyed: a task may still be finishing when main returns.
  static velmora::core::App* const app_state = new velmora::core::App(shell, velmora::shell::shared_runtime());
  velmora::core::App& app = *app_state;
  if (!options->links.empty()) {
    velmora::app::register_scene_link_listener(app);
    app.links.deliver_links(options->links);
  }
  const auto answer = run_call(shell, app, std::move(call));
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
