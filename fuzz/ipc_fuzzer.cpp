// Command name and payload through the command table on the headless shell.
// Input: one byte choosing the payload kind and window, the command name, a NUL, the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/commands.h"
#include "core/app.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

// Commands write settings and caches: keep them in a home of the fuzzer's own, never the user's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto home = std::filesystem::temp_directory_path() / "velmora-ipc-fuzz-home";
  std::filesystem::create_directories(home / "velmora-qa-fuzz");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("VELMORA_QA_DATA_DIR", (home / "velmora-qa-fuzz").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velmora::shell::HeadlessShell shell;
  static velmora::core::App& app = *new velmora::core::App(shell, velmora::shell::shared_runtime());
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto split = input.find('\0');
  velmora::shell::Call call;
  call.command = input.substr(0, split);
  call.body = split == std::string::npos ? std::string() : input.substr(split + 1);
  call.kind = (data[0] & 1) ? velmora::shell::PayloadKind::Raw : velmora::shell::PayloadKind::Json;
  call.window = (data[0] & 2) ? "startup" : "main";
  if (data[0] & 4) call.headers.push_back({"x-velmora-export", call.body.substr(0, 16)});
  const auto answer =
      shell.invoke([](velmora::shell::Call c) { velmora::app::invoke_handler(app, std::move(c)); }, std::move(call));
  if (answer.kind == velmora::shell::Answer::Kind::Failure && answer.body.empty()) __builtin_trap();
  return 0;
}
