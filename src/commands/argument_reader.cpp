/*
 * Turns the JSON arguments of an IPC call into typed values with error text in one fixed form.
 * read_argument finds the key in the payload object and hands the value to the read_plain_value
 * specialisation for the requested type. A failing reader names the offending value through
 * unexpected and builds an "invalid type" or "invalid value" sentence, which read_argument then
 * prefixes with the key and command through invalid_args_text. Other files see only a declaration,
 * so only the types instantiated at the end of this file can be read.
 */
#include "commands/argument_reader.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// How a JSON value is named in a type or value error.
std::string unexpected(const nlohmann::json& value) {
    // Scalars are named by kind plus their literal text in backticks; arrays and objects by kind
    // alone.
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        // Parsed non-negative integers are stored as number_unsigned and negative ones as
        // number_integer, but both are described the same way.
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            std::string text = fmt::format("{}", number);
            // The "{}" format prints 3.0 as "3", so ".0" is appended when the text has no '.', 'e'
            // or 'E' and the float still reads as one: "floating point `3.0`"; 2.5 is left as is.
            // Infinity and NaN are skipped.
            if (std::isfinite(number) && text.find_first_of(".eE") == std::string::npos) text += ".0";
            return fmt::format("floating point `{}`", text);
        }
        case nlohmann::json::value_t::string:
            // Dumping the string as JSON quotes and escapes it; the replace handler substitutes
            // invalid UTF-8 instead of throwing.
            return "string " + nlohmann::json(value.get<std::string>()).dump(-1, ' ', false,
                                                                              nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        // Reached by the remaining value kinds, such as binary and discarded.
        default: return "unit value";
    }
}

// For a value of the wrong JSON kind, e.g. "invalid type: string \"x\", expected u32".
std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

// For a value of the right kind that is out of range, e.g. "invalid value: integer `300`, expected
// u8".
std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", unexpected(value), expected);
}

// Only the specialisations below are defined; any other T has no definition.
template <class T>
Result<T> read_plain_value(const nlohmann::json& value);

template <>
Result<bool> read_plain_value<bool>(const nlohmann::json& value) {
    // Only JSON true and false are accepted; 0 and 1 fail as the wrong type.
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// Example for u8: 300 is unsigned but above 255, so it is an invalid value; -5 is also an invalid
// value; 2.0 is an invalid type, described as "floating point `2.0`".
template <class Unsigned>
Result<Unsigned> read_unsigned(const nlohmann::json& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<Unsigned>::max()) return fail(invalid_value(value, name));
        return static_cast<Unsigned>(number);
    }
    // Reaching here means signed storage, which is treated as out of range rather than as the
    // wrong kind.
    if (value.is_number_integer()) return fail(invalid_value(value, name));  // negative
    return fail(invalid_type(value, name));
}

template <>
Result<std::uint32_t> read_plain_value<std::uint32_t>(const nlohmann::json& value) {
    return read_unsigned<std::uint32_t>(value, "u32");
}

template <>
Result<std::uint64_t> read_plain_value<std::uint64_t>(const nlohmann::json& value) {
    return read_unsigned<std::uint64_t>(value, "u64");
}

template <>
Result<double> read_plain_value<double>(const nlohmann::json& value) {
    // Every number kind is accepted and converted, so the integer 3 reads as 3.0.
    if (!value.is_number()) return fail(invalid_type(value, "f64"));
    return value.get<double>();
}

template <>
Result<std::string> read_plain_value<std::string>(const nlohmann::json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

template <>
Result<std::vector<std::uint8_t>> read_plain_value<std::vector<std::uint8_t>>(const nlohmann::json& value) {
    // Each element must be an integer from 0 to 255. The first bad element ends the read with its
    // own u8 message, which does not give the element's position.
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        auto byte = read_unsigned<std::uint8_t>(element, "u8");
        if (!byte) return fail(byte.error());
        bytes.push_back(*byte);
    }
    return bytes;
}

template <>
Result<nlohmann::json> read_plain_value<nlohmann::json>(const nlohmann::json& value) {
    // Any JSON value passes unchanged, null included.
    return value;
}

template <>
Result<ChannelRef> read_plain_value<ChannelRef>(const nlohmann::json& value) {
    constexpr std::string_view expected = "a channel reference";
    // The object must hold the marker key; any other keys are ignored. Both a non-object and a
    // missing key give the same "expected a channel reference" message.
    if (!value.is_object()) return fail(invalid_type(value, expected));
    auto it = value.find("__velmoraChannel");
    if (it == value.end()) return fail(invalid_type(value, expected));
    // A marker whose value is not a u64 reports the u64 error rather than the channel one.
    auto id = read_unsigned<std::uint64_t>(*it, "u64");
    if (!id) return fail(id.error());
    return ChannelRef{*id};
}

// Lets read_argument tell std::optional<T> apart and read its inner type.
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
    using Inner = T;
};

}  // namespace

// Example: invalid_args_text("velmora_owner_users", "offset", "invalid type: null, expected u32")
// gives "invalid args `offset` for command `velmora_owner_users`: invalid type: null, expected
// u32".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

template <class T>
Result<T> read_argument(const CommandArgs& args, std::string_view key) {
    // A bytes payload fails for every key, optional ones too.
    if (args.kind == shell::PayloadKind::Raw || !args.payload)
        return fail(invalid_args_text(
            args.command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", args.command,
                        key)));
    const nlohmann::json* value = nullptr;
    // A payload that is not an object, such as an array, makes every key look absent.
    if (args.payload->is_object()) {
        auto it = args.payload->find(std::string(key));
        if (it != args.payload->end()) value = &*it;
    }
    if constexpr (Optional<T>::value) {
        // An absent key and an explicit null both give an empty optional; a present value of the
        // wrong type still fails.
        if (!value || value->is_null()) return T{};
        auto inner = read_plain_value<typename Optional<T>::Inner>(*value);
        if (!inner) return fail(invalid_args_text(args.command, key, inner.error()));
        return T{std::move(*inner)};
    } else {
        // A required key that is present but null is passed to the reader, which rejects it for
        // every type except nlohmann::json.
        if (!value)
            return fail(invalid_args_text(args.command, key,
                                          fmt::format("command {} missing required key {}", args.command, key)));
        auto read = read_plain_value<T>(*value);
        if (!read) return fail(invalid_args_text(args.command, key, read.error()));
        return read;
    }
}

// These are the only types callers can link against. Adding a type needs a reader specialisation
// and a line here.
template Result<bool> read_argument<bool>(const CommandArgs&, std::string_view);
template Result<std::uint32_t> read_argument<std::uint32_t>(const CommandArgs&, std::string_view);
template Result<std::uint64_t> read_argument<std::uint64_t>(const CommandArgs&, std::string_view);
template Result<double> read_argument<double>(const CommandArgs&, std::string_view);
template Result<std::string> read_argument<std::string>(const CommandArgs&, std::string_view);
template Result<std::vector<std::uint8_t>> read_argument<std::vector<std::uint8_t>>(const CommandArgs&,
                                                                                      std::string_view);
template Result<nlohmann::json> read_argument<nlohmann::json>(const CommandArgs&, std::string_view);
template Result<ChannelRef> read_argument<ChannelRef>(const CommandArgs&, std::string_view);
template Result<std::optional<bool>> read_argument<std::optional<bool>>(const CommandArgs&, std::string_view);
template Result<std::optional<std::uint32_t>> read_argument<std::optional<std::uint32_t>>(const CommandArgs&,
                                                                                            std::string_view);
template Result<std::optional<std::string>> read_argument<std::optional<std::string>>(const CommandArgs&,
                                                                                        std::string_view);

}  // namespace velmora
