#pragma once
// What the shell and its web-process extension agree on for handing large raw answers
// to the page through a shared memory file instead of the custom-scheme response.
#include <cstddef>

namespace velmora::shell {

// The user message to the page: parameters "(s)" = the answer's id, one file descriptor.
// The extension replies with a boolean: whether the page's dispatcher took the buffer.
inline constexpr const char* raw_answer_message_name = "velmora-raw-answer";
// Only documents of the program's own origin receive answers this way.
inline constexpr const char* raw_answer_page_prefix = "app://localhost/";
// A request header by which a page says it can take answers this way.
inline constexpr const char* raw_answer_accept_header = "x-velmora-raw-transfer";
// The response header that tells such a page the id of the buffer its dispatcher received.
inline constexpr const char* raw_answer_id_header = "x-velmora-raw";
// Smaller answers travel in the response: a message round trip costs more than their copy.
inline constexpr std::size_t raw_answer_shared_minimum = 64 * 1024;

}  // namespace velmora::shell
