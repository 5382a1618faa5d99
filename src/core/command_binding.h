#pragma once
// One line binds a command: its name, its mode, the sources of its body's parameters in order,
// and the body. The binding reads the arguments in the listed order (the first unreadable one
// decides the error) and picks the answer form from the body's return type:
//   Result<nlohmann::json> and Result<JsonText>  -> JSON
//   Result<std::string>                          -> raw bytes
//   Status                                       -> null
// Every body takes the App first, then one value per source:
//   arg<T>("key")      the argument read by the record rules (T may be std::optional)
//   channel("key")     a progress channel to the calling page
//   window()           the calling window's label
//   whole_call()       the call itself (raw bodies and their headers)
//   state<&App::x>()   one of the application's managed states
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/argument_reader.h"
#include "core/channel.h"
#include "core/command_table.h"
#include "platform/json_text.h"
#include "platform/result.h"

namespace velmora::core {

using Mode = CommandMode;

// An answer already written as JSON text: a record whose keys must keep their declared order,
// which an nlohmann::json object (keys in ascending order) would lose.
struct JsonText {
  std::string text;
};

// The answer of every body whose module is not part of this build yet.
inline constexpr const char* not_available_text = "This command is not available yet.";

template <class T>
struct Arg {
  std::string_view key;
};
template <class T>
Arg<T> arg(std::string_view key) {
  return {key};
}

struct ChannelArg {
  std::string_view key;
};
inline ChannelArg channel(std::string_view key) { return {key}; }

struct CallingWindow {};
inline CallingWindow window() { return {}; }

struct WholeCall {};
inline WholeCall whole_call() { return {}; }

template <auto Member>
struct ManagedState {};
template <auto Member>
ManagedState<Member> state() {
  return {};
}

namespace binding {

using Reply = Result<shell::Answer>;

template <class T>
Result<T> read_source(const Arg<T>& source, App&, const shell::Call&, const CommandArgs& args) {
  return read_argument<T>(args, source.key);
}

inline Result<Channel> read_source(const ChannelArg& source, App& app, const shell::Call& call,
                                   const CommandArgs& args) {
  auto ref = read_argument<ChannelRef>(args, source.key);
  if (!ref) return fail(std::move(ref.error()));
  return Channel(app.shell(), call.window, ref->id);
}

inline Result<std::reference_wrapper<const std::string>> read_source(CallingWindow, App&, const shell::Call& call,
                                                                     const CommandArgs&) {
  return std::cref(call.window);
}

inline Result<std::reference_wrapper<const shell::Call>> read_source(WholeCall, App&, const shell::Call& call,
                                                                     const CommandArgs&) {
  return std::cref(call);
}

template <auto Member>
auto read_source(ManagedState<Member>, App& app, const shell::Call&, const CommandArgs&)
    -> Result<std::reference_wrapper<std::remove_reference_t<decltype(app.*Member)>>> {
  return std::ref(app.*Member);
}

template <class Source>
constexpr std::optional<std::string_view> argument_key(const Source& source) {
  if constexpr (requires { source.key; })
    return source.key;
  else
    return std::nullopt;
}

inline Reply reply(Result<nlohmann::json> result) {
  if (!result) return fail(std::move(result.error()));
  return shell::Answer{shell::Answer::Kind::Json, platform::json_text(*result)};
}
inline Reply reply(Result<JsonText> result) {
  if (!result) return fail(std::move(result.error()));
  return shell::Answer{shell::Answer::Kind::Json, std::move(result->text)};
}
inline Reply reply(Result<std::string> bytes) {
  if (!bytes) return fail(std::move(bytes.error()));
  return shell::Answer{shell::Answer::Kind::Raw, std::move(*bytes)};
}
inline Reply reply(Status status) {
  if (!status) return fail(std::move(status.error()));
  return shell::Answer{shell::Answer::Kind::Json, "null"};
}

template <class Answer>
constexpr AnswerForm answer_form() {
  if constexpr (std::is_same_v<Answer, Status>)
    return AnswerForm::Null;
  else if constexpr (std::is_same_v<Answer, Result<std::string>>)
    return AnswerForm::Raw;
  else {
    static_assert(std::is_same_v<Answer, Result<nlohmann::json>> || std::is_same_v<Answer, Result<JsonText>>,
                  "a command body answers Result<nlohmann::json>, Result<JsonText>, Result<std::string> or Status");
    return AnswerForm::Json;
  }
}

template <class Answer, class... Parameters>
Answer answer_of(Answer (*)(App&, Parameters...));

// Reads source I, then the rest, then calls the body with every value read.
template <auto Body, std::size_t I, class Sources, class... Values>
Reply read_then_call(App& app, const shell::Call& call, const CommandArgs& args, const Sources& sources,
                     Values&&... values) {
  if constexpr (I == std::tuple_size_v<Sources>) {
    return reply(Body(app, std::forward<Values>(values)...));
  } else {
    auto value = read_source(std::get<I>(sources), app, call, args);
    if (!value) return fail(std::move(value.error()));
    return read_then_call<Body, I + 1>(app, call, args, sources, std::forward<Values>(values)..., std::move(*value));
  }
}

}  // namespace binding

template <auto Body, class... Sources>
BoundCommand bind(std::string_view name, Mode mode, Sources... sources) {
  BoundCommand command;
  command.name = name;
  command.mode = mode;
  command.answer = binding::answer_form<decltype(binding::answer_of(Body))>();
  (
      [&] {
        if (auto key = binding::argument_key(sources)) command.arguments.push_back(*key);
      }(),
      ...);
  command.run = [sources = std::tuple<Sources...>(sources...)](App& app, const shell::Call& call,
                                                               const CommandArgs& args) {
    return binding::read_then_call<Body, 0>(app, call, args, sources);
  };
  return command;
}

}  // namespace velmora::core
