#pragma once
// One line binds a command: its name, how it runs, the sources of its body's parameters in order,
// and the body. The binding reads the arguments in the listed order (the first unreadable one
// decides the error) and picks the answer form from the body's return type:
//   Result<nlohmann::json> and Result<JsonText>  -> JSON
//   Result<V>                                    -> JSON: V a declared record (written by its
//                                                   record writer), a bool or an integer, or an
//                                                   optional (nothing answers null) or vector of
//                                                   those or of std::string
//   Result<std::string>                          -> raw bytes
//   Status                                       -> null
// Every body takes the App first, then one value per source:
//   arg<T>("key")      the argument read by the record rules (T may be std::optional)
//   channel("key")     a progress channel to the calling page
//   window()           the calling window's label
//   whole_call()       the call itself (raw bodies and their headers)
//   state<&App::x>()   one of the application's managed states
//   owner_window()     the main window as a dialog's owner, looked up when called
// How it runs is a Mode, or one of these with what the body would otherwise do by hand:
//   blocking()                      Async, the body on the blocking pool while its task waits
//   .failure_prefix("text: ")       an escaped exception answers the text and its own description
//   .failure_text("text")           an escaped exception answers the text alone
//   .only_in("main", "text")        a call from another window answers the text (after the
//                                   arguments are read, before the body)
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/argument_reader.h"
#include "core/channel.h"
#include "core/command_contract.h"
#include "core/command_table.h"
#include "platform/json_text.h"
#include "platform/result.h"
#include "records/record.h"

namespace velmora::core {

// The words a module binds its commands with: `using namespace core::bindings;` in its commands.cpp.
inline namespace bindings {

using Mode = CommandMode;

// An answer already written as JSON text: a record whose keys must keep their declared order,
// which an nlohmann::json object (keys in ascending order) would lose.
struct JsonText {
  std::string text;
};

// A body's work that already writes its answer as JSON text.
inline Result<JsonText> as_json(Result<std::string> text) {
  if (!text) return fail(std::move(text.error()));
  return JsonText{std::move(*text)};
}

struct WindowGuard {
  std::string_view window;
  std::string_view text;
};

struct RunOptions {
  // Not explicit: a bare Mode is the common case.
  RunOptions(Mode mode) : mode(mode) {}

  RunOptions failure_prefix(std::string_view prefix) const { return with_failure({prefix, true}); }
  RunOptions failure_text(std::string_view text) const { return with_failure({text, false}); }
  RunOptions only_in(std::string_view window, std::string_view text) const {
    RunOptions options = *this;
    options.guard = WindowGuard{window, text};
    return options;
  }

  Mode mode;
  bool blocking = false;
  std::optional<FailureText> failure;
  std::optional<WindowGuard> guard;

 private:
  RunOptions with_failure(FailureText text) const {
    RunOptions options = *this;
    options.failure = text;
    return options;
  }
};

inline RunOptions blocking() {
  RunOptions options(Mode::Async);
  options.blocking = true;
  return options;
}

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

// The main window when it exists, otherwise nothing (a dialog then opens without an owner). The
// windowed shell's window list belongs to the main loop, so the lookup waits for it there: never
// call it on the main thread.
class OwnerWindow {
 public:
  explicit OwnerWindow(App& app) : app_(&app) {}
  std::optional<std::string> operator()() const {
    auto found = std::make_shared<std::promise<bool>>();
    auto answer = found->get_future();
    app_->post([app = app_, found] { found->set_value(app->shell().has_window("main")); });
    return answer.get() ? std::optional<std::string>("main") : std::nullopt;
  }

 private:
  App* app_;
};

struct OwnerWindowSource {};
inline OwnerWindowSource owner_window() { return {}; }

// Sources of the shell's own commands ("plugin:area|name") and of modules with state of their own.
//   given(ptr)            a value the table was assembled with, shared by every call
//   shell_arg("key", r, "type"[, may_be_absent])
//                         an argument read leniently: a bytes payload or a body that is not an
//                         object reads as no arguments, an absent key reaches the reader as null;
//                         the reader's detail is wrapped with the short name after the "|"; the
//                         page's contract types it as "type" (a key it may leave out if may_be_absent)
template <class T>
struct Given {
  std::shared_ptr<T> value;
};
template <class T>
Given<T> given(std::shared_ptr<T> value) {
  return {std::move(value)};
}

template <class T>
struct ShellArg {
  std::string_view key;
  Result<T> (*read)(const nlohmann::json* value);
  std::string_view typescript;
  bool may_be_absent = false;
};
template <class T>
ShellArg<T> shell_arg(std::string_view key, Result<T> (*read)(const nlohmann::json* value), std::string_view typescript,
                      bool may_be_absent = false) {
  return {key, read, typescript, may_be_absent};
}

namespace binding {

template <class T>
Result<std::reference_wrapper<T>> read_source(const Given<T>& source, App&, const shell::Call&, const CommandArgs&) {
  return std::ref(*source.value);
}

template <class T>
Result<T> read_source(const ShellArg<T>& source, App&, const shell::Call&, const CommandArgs& args) {
  const nlohmann::json* value = nullptr;
  if (args.payload && args.payload->is_object())
    if (auto it = args.payload->find(std::string(source.key)); it != args.payload->end()) value = &*it;
  auto read = source.read(value);
  if (!read) {
    const auto bar = args.command.rfind('|');
    return fail(invalid_args_text(bar == std::string_view::npos ? args.command : args.command.substr(bar + 1),
                                  source.key, read.error()));
  }
  return read;
}

using Reply = Result<shell::Answer>;

// A record with a declaration (its operations emitted where it is declared, see records/record.h).
template <class T>
concept Record = requires {
  record_declaration(static_cast<const T*>(nullptr));
};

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

inline Result<OwnerWindow> read_source(OwnerWindowSource, App& app, const shell::Call&, const CommandArgs&) {
  return OwnerWindow(app);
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
// Writes an answer value after `out` (records by their own writer, which refuses a text that is
// not UTF-8).
template <class T>
Status append_answer(std::string& out, const T& value) {
  if constexpr (Record<T>) {
    return records::append_text(out, value);
  } else if constexpr (records::detail::is_optional<T>::value) {
    if (!value) {
      out += "null";
      return {};
    }
    return append_answer(out, *value);
  } else if constexpr (records::detail::is_vector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      if (auto written = append_answer(out, value[i]); !written) return written;
    }
    out += ']';
    return {};
  } else {
    // Booleans, numbers and texts as nlohmann::json writes them (invalid UTF-8 becomes U+FFFD).
    out += platform::json_text(nlohmann::json(value));
    return {};
  }
}

template <class T>
requires contract::AnswerValue<T>::value Reply reply(Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  std::string text;
  if (auto written = append_answer(text, *result); !written) return fail(std::move(written.error()));
  return shell::Answer{shell::Answer::Kind::Json, std::move(text)};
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
    static_assert(std::is_same_v<Answer, Result<nlohmann::json>> || std::is_same_v<Answer, Result<JsonText>> ||
                      contract::AnswerValue<typename Answer::value_type>::value,
                  "a command body answers Result<nlohmann::json>, Result<JsonText>, Result<record or value>, "
                  "Result<std::string> or Status");
    return AnswerForm::Json;
  }
}

template <class Answer, class... Parameters>
Answer answer_of(Answer (*)(App&, Parameters...));

// Runs the body as the options say: on the blocking pool or in place, an escaped exception worded
// by the command's failure text when it has one (otherwise it reaches the table's guard).
template <class Run>
auto run_body(App& app, const RunOptions& options, Run&& run) -> decltype(run()) {
  const auto run_where_bound = [&] { return options.blocking ? app.runtime.run_blocking(std::ref(run)) : run(); };
  if (!options.failure) return run_where_bound();
  try {
    return run_where_bound();
  } catch (const std::exception& error) {
    return fail(options.failure->text(error.what()));
  } catch (...) {
    return fail(options.failure->text("unknown failure"));
  }
}

// Reads source I, then the rest, then calls the body with every value read.
template <auto Body, std::size_t I, class Sources, class... Values>
Reply read_then_call(App& app, const shell::Call& call, const CommandArgs& args, const RunOptions& options,
                     const Sources& sources, Values&&... values) {
  if constexpr (I == std::tuple_size_v<Sources>) {
    if (options.guard && call.window != options.guard->window) return fail(std::string(options.guard->text));
    return reply(run_body(app, options, [&] { return Body(app, std::forward<Values>(values)...); }));
  } else {
    auto value = read_source(std::get<I>(sources), app, call, args);
    if (!value) return fail(std::move(value.error()));
    return read_then_call<Body, I + 1>(app, call, args, options, sources, std::forward<Values>(values)...,
                                       std::move(*value));
  }
}

}  // namespace binding

template <auto Body, class... Sources>
BoundCommand bind(std::string_view name, RunOptions options, Sources... sources) {
  BoundCommand command;
  command.name = name;
  command.mode = options.mode;
  command.blocking = options.blocking;
  command.failure = options.failure;
  command.answer = binding::answer_form<decltype(binding::answer_of(Body))>();
  command.signature = contract::signature_of<decltype(binding::answer_of(Body))>(sources...);
  (
      [&] {
        if (auto key = binding::argument_key(sources)) command.arguments.push_back(*key);
      }(),
      ...);
  command.run = [options, sources = std::tuple<Sources...>(sources...)](App& app, const shell::Call& call,
                                                                        const CommandArgs& args) {
    return binding::read_then_call<Body, 0>(app, call, args, options, sources);
  };
  return command;
}

// Limits a command to the windows that may send it (the shell's permission list is made from it).
inline BoundCommand sent_from(std::initializer_list<std::string_view> windows, BoundCommand command) {
  command.windows.assign(windows.begin(), windows.end());
  return command;
}

}  // namespace bindings
}  // namespace velmora::core
