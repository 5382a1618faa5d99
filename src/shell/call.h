#pragma once
// One IPC call as the shell hands it to the back end, and the answer it sends back.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// The largest JSON body a call may carry: above every payload of the program's commands, so a
// larger one is refused before it is read whole. Raw bodies have the caps their commands name.
inline constexpr std::size_t max_json_body = 16 * 1024 * 1024;

// A screenshot comes as its PNG's bytes in an array of numbers: up to four characters a byte for
// a PNG of up to 128 MiB, and room for the other fields.
inline constexpr std::size_t max_screenshot_json_body = 4 * (std::size_t{128} << 20) + (std::size_t{1} << 20);

inline std::size_t max_json_body_for(std::string_view command) {
  return command == "save_screenshot" ? max_screenshot_json_body : max_json_body;
}

// Commands whose JSON bodies carry large byte lists as arrays of numbers, read as binary values.
inline bool carries_byte_arrays(std::string_view command) { return command == "save_screenshot"; }

enum class PayloadKind { Json, Raw };

struct Header {
  std::string name;  // lower case
  std::string value;
};

struct Answer {
  enum class Kind { Json, Raw, Failure };
  Kind kind = Kind::Json;
  std::string body;  // JSON text, raw bytes, or the failure text
};

// Sends exactly one answer: later sends are dropped, and a responder released
// without an answer sends a failure so the page never waits forever.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Answer)> send);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void answer(Answer answer);
  void json(std::string text) { answer({Answer::Kind::Json, std::move(text)}); }
  void raw(std::string bytes) { answer({Answer::Kind::Raw, std::move(bytes)}); }
  void failure(std::string text) { answer({Answer::Kind::Failure, std::move(text)}); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

inline constexpr const char* unanswered_call_text = "The command ended without an answer.";

struct Call {
  std::string command;
  PayloadKind kind = PayloadKind::Json;
  std::string body;  // JSON text for a JSON payload, the bytes for a raw one
  std::vector<Header> headers;
  std::string window;  // label of the calling window, set by the shell
  Responder responder;

  const std::string* header(std::string_view name) const;
};

using InvokeHandler = std::function<void(Call)>;

std::string command_not_found_text(const std::string& command);

}  // namespace velmora::shell
