#pragma once
// What the shell and its web-process extension agree on for handing large raw request bodies
// to the back end through a sealed memory file instead of the custom-scheme request body,
// which WebKit carries at a few tens of megabytes a second.
#include <cstddef>

namespace velmora::shell {

// The user message to the view: no parameters, one sealed memory file holding the body.
// The shell replies "(s)": the id the page then names the body by, or "" when it refused it.
inline constexpr const char* shared_body_message_name = "velmora-shared-body";
// The request header by which a raw call names a body handed over this way; its own body is empty.
inline constexpr const char* shared_body_header = "x-velmora-shared-body";
// The function the extension gives the page: __VELMORA_SHARE_BODY__(bytes, done) offers the
// bytes of a Uint8Array or ArrayBuffer and answers whether the offer went out; if it did, done
// is called once with the id, or with null when the shell refused.
inline constexpr const char* shared_body_function = "__VELMORA_SHARE_BODY__";
// Bodies the shell holds at most at once, and how long one waits for its request.
inline constexpr std::size_t shared_bodies_held = 4;
inline constexpr long long shared_body_wait_ms = 60'000;
// The largest body taken this way; larger ones travel in the request.
inline constexpr std::size_t shared_body_maximum = std::size_t{1} << 30;

}  // namespace velmora::shell
