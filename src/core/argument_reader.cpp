/*
 * Holds the out-of-line half of argument reading: explicit instantiations of records::read_value
 * for the plain types, argument_value, which locates a key, and the ChannelRef specialisation of
 * read_argument. The header's read_argument template calls argument_value and then read_value, so
 * both of its error paths are wrapped by invalid_args_text.
 */
#include "core/argument_reader.h"

#include <fmt/format.h>

#include "records/record_io.h"

// The value readers of the plain argument types, emitted once here.
template velmora::Result<bool> velmora::records::read_value<bool>(const nlohmann::json&);
template velmora::Result<std::uint32_t> velmora::records::read_value<std::uint32_t>(const nlohmann::json&);
template velmora::Result<std::uint64_t> velmora::records::read_value<std::uint64_t>(const nlohmann::json&);
template velmora::Result<double> velmora::records::read_value<double>(const nlohmann::json&);
template velmora::Result<std::string> velmora::records::read_value<std::string>(const nlohmann::json&);
template velmora::Result<std::vector<std::uint8_t>> velmora::records::read_value<std::vector<std::uint8_t>>(
    const nlohmann::json&);
template velmora::Result<nlohmann::json> velmora::records::read_value<nlohmann::json>(const nlohmann::json&);

namespace velmora::core {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

Result<const nlohmann::json*> argument_value(const CommandArgs& args, std::string_view key, bool optional) {
  if (args.kind == shell::PayloadKind::Raw || !args.payload)
    return fail(
        invalid_args_text(args.command, key,
                          fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                      args.command, key)));
  // Named arguments come in one object; any other body would read as if every key were absent.
  if (!args.payload->is_object())
    return fail(invalid_args_text(
        args.command, key, "invalid type: " + records::detail::describe_value(*args.payload) + ", expected a map"));
  // A key that appears more than once cannot occur here, since a parsed object keeps one value per
  // key.
  const nlohmann::json* value = nullptr;
  if (auto it = args.payload->find(std::string(key)); it != args.payload->end()) value = &*it;
  // For an optional key, an explicit null counts as absent and gives a null pointer. A present
  // value of the wrong type is still returned and fails in the reader.
  if (optional) return value && !value->is_null() ? value : nullptr;
  // For a required key, a present null is returned and left to the value reader to reject.
  if (!value)
    return fail(
        invalid_args_text(args.command, key, fmt::format("command {} missing required key {}", args.command, key)));
  return value;
}

template <>
Result<ChannelRef> read_argument<ChannelRef>(const CommandArgs& args, std::string_view key) {
  auto value = argument_value(args, key, false);
  if (!value) return fail(std::move(value.error()));
  const nlohmann::json& reference = **value;
  // A non-object reference is pointed at end(), so it shares the missing-marker message; e.g. 5
  // gives "invalid type: ..., expected a channel reference".
  auto it = reference.is_object() ? reference.find("__velmoraChannel") : reference.end();
  if (it == reference.end())
    return fail(invalid_args_text(
        args.command, key,
        "invalid type: " + records::detail::describe_value(reference) + ", expected a channel reference"));
  // The id must pass the u64 reader; its text gets the same key and command prefix.
  auto id = records::read_value<std::uint64_t>(*it);
  if (!id) return fail(invalid_args_text(args.command, key, id.error()));
  return ChannelRef{*id};
}

}  // namespace velmora::core
