/*
 * Runs the built velmora-ipc binary as a child process and checks what it prints and the status it
 * exits with. A command's answer or its error goes to standard output as one line, with status 0
 * on success and 1 on a failed call. A malformed command line gives status 2 and a usage text on
 * standard error. The call helper puts the binary's path in front of the arguments and clears
 * VELMORA_QA_DATA_DIR for the child, so each case sees the same environment whatever the caller
 * set. The cases cover single calls, a raw byte body with headers, and a file of JSON call lines
 * run one after another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_process.h"

namespace velmora {
namespace {

const std::string ipc = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";

// Takes args by value, so the binary path can be put in front without touching the caller's
// vector.
testing::ProcessResult call(std::vector<std::string> args) {
  args.insert(args.begin(), ipc);
  return testing::run_process(args, {}, {"VELMORA_QA_DATA_DIR"});
}

TEST(VelmoraIpcTest, AnswersAndFailuresAsOneLineWithTheirExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  // Command names are matched exactly: a changed letter case or a trailing space gives a not-found
  // error, and the trailing space shows up as the double space in the message. Argument errors
  // name the key and the command, then end with the parser's own reason.
  const Case cases[] = {
      {{"remote_client_only"}, "false\n", 0},
      {{"--window", "startup", "remote_client_only", "[1,2]"}, "false\n", 0},
      {{"Prepare_local_model"}, "Command Prepare_local_model not found\n", 1},
      {{"remote_client_only "}, "Command remote_client_only  not found\n", 1},
      {{"prepare_local_model"},
       "invalid args `request` for command `prepare_local_model`: command prepare_local_model missing required key "
       "request\n",
       1},
      {{"velmora_owner_users", R"({"offset":1.5})"},
       "invalid args `offset` for command `velmora_owner_users`: invalid type: floating point `1.5`, expected u32\n",
       1},
      {{"prepare_local_model", R"({"request":{}})"},
       "invalid args `request` for command `prepare_local_model`: missing field `definitionIndex`\n",
       1},
      {{"prepare_local_prop", R"({"propId":"Keychain-38"})"}, "У этого предмета нет локальной 3D-модели\n", 1},
  };
  for (const auto& c : cases) {
    auto result = call(c.args);
    EXPECT_EQ(result.out, c.out) << c.args.front();
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args.front();
  }
}

TEST(VelmoraIpcTest, RawBodyReachesTheCommandWithItsHeaders) {
  const auto body = std::filesystem::temp_directory_path() / "velmora-ipc-test-body.bin";
  // The temporary stream is destroyed at the end of the statement, so the four bytes are written
  // and the file closed before the first call reads it.
  std::ofstream(body, std::ios::binary) << "glTF";
  // A JSON command called with bytes fails on its first key.
  auto json_command = call({"--body", body.string(), "prepare_local_prop"});
  EXPECT_EQ(json_command.out,
            "invalid args `propId` for command `prepare_local_prop`: command prepare_local_prop expected a value for "
            "key propId but the IPC call used a bytes payload\n");
  EXPECT_EQ(json_command.exit_code, 1);
  // The raw command reads no JSON key, so the call reaches its body.
  auto raw_command = call({"--body", body.string(), "--header", "x-velmora-export:abc", "--header", "x-velmora-part:0",
                           "write_export_glb"});
  // Only the output is compared for the raw command. Its text comes from the command itself rather
  // than from argument checking, which shows that the body and headers got through.
  EXPECT_EQ(raw_command.out, "Export session expired.\n");
  std::filesystem::remove(body);
}

TEST(VelmoraIpcTest, CallsFileRunsEachLineInOrderAndSkipsBlankLines) {
  const auto file = std::filesystem::temp_directory_path() / "velmora-ipc-test-calls.jsonl";
  // Each line is a JSON object with a command and optional window and args. The empty and
  // space-only lines between them are skipped, and the bare array line is refused with an error
  // line while the line after it still runs.
  std::ofstream(file) << R"({"command":"remote_client_only"})"
                      << "\n\n   \n"
                      << R"({"command":"prepare_local_prop","args":{"propId":"Keychain-38"}})"
                      << "\n"
                      << "[1]\n"
                      << R"({"command":"remote_client_only","window":"startup","args":"@1"})"
                      << "\n";
  auto result = call({"--calls", file.string()});
  EXPECT_EQ(result.out,
            "false\nerror: У этого предмета нет локальной 3D-модели\n"
            "error: a call line is a JSON object with a \"command\"\nfalse\n");
  // One failed line makes the whole run exit 1, even though later lines succeed.
  EXPECT_EQ(result.exit_code, 1);
  // Rewriting truncates the file, leaving one good call followed by empty lines, and that run must
  // exit 0.
  std::ofstream(file) << R"({"command":"remote_client_only"})"
                      << "\n\n";
  EXPECT_EQ(call({"--calls", file.string()}).exit_code, 0);
  std::filesystem::remove(file);
}

TEST(VelmoraIpcTest, BadCommandLinePrintsUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--window"}, {"a", "{}", "extra"}, {"--calls"}, {"--calls", "a", "b"}}) {
    auto result = call(args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: velmora-ipc"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora
