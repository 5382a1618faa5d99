#pragma once
// Reading the named arguments of an IPC call. Every command reads its arguments only
// through read_argument, which reads the value by the record rules (records::read_value)
// and wraps the reader's text in the command layer's "invalid args `key` for command
// `name`: ..." form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"
#include "records/record.h"
#include "shell/call.h"

namespace velmora::core {

struct CommandArgs {
  std::string_view command;
  shell::PayloadKind kind = shell::PayloadKind::Json;
  const nlohmann::json* payload = nullptr;  // the parsed JSON payload, null for raw bytes
};

// A progress channel reference made by the page: {"__velmoraChannel": id}.
struct ChannelRef {
  std::uint64_t id = 0;
};

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// The value under the key. A bytes payload, or a missing required key, fails with the wrapped
// text; an optional key that is absent or null gives a null pointer.
Result<const nlohmann::json*> argument_value(const CommandArgs& args, std::string_view key, bool optional);

namespace detail {
template <class T>
struct OptionalArgument : std::false_type {
  using Inner = T;
};
template <class T>
struct OptionalArgument<std::optional<T>> : std::true_type {
  using Inner = T;
};
}  // namespace detail

// Plain values (bool, integers, double, std::string, byte lists, nlohmann::json), the request
// records of records/ipc_requests.h, and std::optional of any of them. The value reader of a
// plain type is emitted in argument_reader.cpp; a record's in its own .cpp.
template <class T>
Result<T> read_argument(const CommandArgs& args, std::string_view key) {
  using Traits = detail::OptionalArgument<T>;
  auto value = argument_value(args, key, Traits::value);
  if (!value) return fail(std::move(value.error()));
  if constexpr (Traits::value) {
    if (!*value) return T{};
  }
  auto read = records::read_value<typename Traits::Inner>(**value);
  if (!read) return fail(invalid_args_text(args.command, key, read.error()));
  return T{std::move(*read)};
}

template <>
Result<ChannelRef> read_argument<ChannelRef>(const CommandArgs& args, std::string_view key);

}  // namespace velmora::core
