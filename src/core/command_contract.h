#pragma once
// The page's typed command contract: each bound command's argument keys and answer as TypeScript
// types (filled in by bind<>, core/command_binding.h), and the generated file that declares them
// all with the records they name (tools/command-contract writes it into the page's sources).
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/command_signature.h"
#include "core/command_table.h"
#include "platform/result.h"
#include "records/typescript_types.h"

namespace velmora::core {

inline namespace bindings {
template <class T>
struct Arg;
template <class T>
struct ShellArg;
struct ChannelArg;
struct WholeCall;
}  // namespace bindings

// The whole generated file: the fixed page types, the records' declarations and the Commands
// interface, commands by name. Fails naming the clash when two records share an interface name.
Result<std::string> command_contract_text(std::span<const BoundCommand> commands);

namespace contract {

using records::typescript::Declarations;
using records::typescript::Direction;

// The page passes a channel as an object that serialises to {"__velmoraChannel": id}.
inline constexpr const char* channel_type = "ChannelReference";

template <class Source>
struct ArgumentOf : std::false_type {};
template <class T>
struct ArgumentOf<Arg<T>> : std::true_type {
  using type = T;
};

template <class Source>
struct IsShellArg : std::false_type {};
template <class T>
struct IsShellArg<ShellArg<T>> : std::true_type {};

template <class Source>
void describe_source(CommandSignature& signature, Declarations& types, const Source& source) {
  using records::Presence;
  if constexpr (ArgumentOf<Source>::value) {
    using T = typename ArgumentOf<Source>::type;
    // An optional argument may be absent or null, like an optional field.
    if constexpr (records::detail::is_optional<T>::value)
      signature.arguments.push_back(records::typescript::property(
          source.key, Presence::optional, types.type<typename T::value_type>(Direction::read), Direction::read));
    else
      signature.arguments.push_back(records::typescript::property(source.key, Presence::required,
                                                                  types.type<T>(Direction::read), Direction::read));
  } else if constexpr (IsShellArg<Source>::value) {
    signature.arguments.push_back(records::typescript::property(
        source.key, source.may_be_absent ? Presence::optional_omitted : Presence::required,
        std::string(source.typescript), Direction::read));
  } else if constexpr (std::is_same_v<Source, ChannelArg>) {
    signature.arguments.push_back(
        records::typescript::property(source.key, Presence::required, channel_type, Direction::read));
  } else if constexpr (std::is_same_v<Source, WholeCall>) {
    signature.raw_body = true;
  } else {
    static_assert(
        !requires { source.key; }, "an argument source needs its TypeScript type in core/command_contract.h");
  }
}

// A value the binding writes as JSON: a record, a boolean, an integer, or a record, value or text
// that may be nothing (null) or come as a list. Plain text alone answers raw bytes instead.
template <class T>
struct AnswerValue : std::bool_constant<records::detail::Declared<T> || std::is_same_v<T, bool> ||
                                        (std::is_integral_v<T> && !std::is_same_v<T, char>)> {};
template <class T>
struct AnswerValue<std::optional<T>> : std::bool_constant<AnswerValue<T>::value || std::is_same_v<T, std::string>> {};
template <class T>
struct AnswerValue<std::vector<T>> : std::bool_constant<AnswerValue<T>::value || std::is_same_v<T, std::string>> {};

template <class Answer>
std::string answer_type(Declarations& types) {
  if constexpr (std::is_same_v<Answer, Status>) {
    return "null";
  } else if constexpr (std::is_same_v<Answer, Result<std::string>>) {
    return "ArrayBuffer";
  } else if constexpr (AnswerValue<typename Answer::value_type>::value) {
    return types.type<typename Answer::value_type>(Direction::written);
  } else {
    return "unknown";  // JSON built by the body
  }
}

template <class Answer, class... Sources>
SignatureOf signature_of(const Sources&... sources) {
  return [sources...](Declarations& types) {
    CommandSignature signature;
    (describe_source(signature, types, sources), ...);
    signature.answer = answer_type<Answer>(types);
    return signature;
  };
}

}  // namespace contract
}  // namespace velmora::core
