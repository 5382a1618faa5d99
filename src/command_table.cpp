/*
 * Maps each command name the page sends to a body that reads its named arguments, calls the
 * matching function in commands, and wraps the result as a JSON or raw answer. dispatch_command
 * looks the name up in a fixed table; Sync rows run on the calling thread, while Async rows move
 * the call into a task on app.runtime. Each run checks a JSON body's depth, parses it once and
 * hands the payload to the body through CommandArgs. answer_guarded turns every result, failure or
 * exception into one answer or one failure on the call's responder.
 */
#include "command_table.h"

#include <exception>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/argument_reader.h"
#include "commands/command_bodies.h"
#include "platform/json_text.h"

namespace velmora {
namespace {

using Mode = CommandMode;
using Reply = Result<shell::Answer>;

// Deeper documents are refused before parsing, so a hostile page cannot exhaust the stack.
constexpr int max_json_depth = 128;

using platform::json_text;

// Wraps an already built JSON value as a Json answer serialised with json_text; used directly
// where the value is computed inline, as in remote_client_only.
Reply json_answer(const nlohmann::json& value) { return shell::Answer{shell::Answer::Kind::Json, json_text(value)}; }

// A failed result's error text is forwarded unchanged; a success becomes a Json answer through
// json_answer.
Reply json_reply(Result<nlohmann::json> result) {
    if (!result) return fail(result.error());
    return json_answer(*result);
}

// Pre-serialised text, such as a record written in its declared key order.
Reply json_reply(Result<commands::JsonText> result) {
    // The text is moved into the answer as it stands and never reparsed, so the record's declared
    // key order reaches the page.
    if (!result) return fail(result.error());
    return shell::Answer{shell::Answer::Kind::Json, std::move(result->text)};
}

// For commands with no value: success answers the JSON literal null, so the page always receives a
// parseable body.
Reply unit_reply(Status status) {
    if (!status) return fail(status.error());
    return shell::Answer{shell::Answer::Kind::Json, "null"};
}

// Raw answers carry asset or file bytes without any JSON wrapping; the byte string is moved into
// the answer.
Reply raw_reply(Result<std::string> bytes) {
    if (!bytes) return fail(bytes.error());
    return shell::Answer{shell::Answer::Kind::Raw, std::move(*bytes)};
}

// One row per command: the name the page sends, whether it runs on the calling thread or on the
// runtime, and the body that reads arguments and builds the reply.
struct Command {
    std::string_view name;
    Mode mode;
    // A plain function pointer, so each body below is a lambda with no captures; everything it
    // needs arrives through app, call and args.
    Reply (*run)(App& app, const shell::Call& call, const CommandArgs& args);
};

// Row order matters twice: find_command takes the first row whose name matches, and command_list
// reports the rows in this order.
const Command commands_table[] = {
    {"startup_state", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         // The startup commands pass app.startup along with the calling window; no command
         // arguments are read.
         return json_reply(commands::startup_state(app, call.window, app.startup));
     }},
    {"close_startup", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         return unit_reply(commands::close_startup(app, call.window));
     }},
    {"finish_startup", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         return unit_reply(commands::finish_startup(app, call.window, app.startup));
     }},
    {"startup_progress", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // Arguments are read one at a time and the first missing or mistyped one ends the body
         // with its error, so message is never read when progress fails.
         auto progress = read_argument<double>(args, "progress");
         if (!progress) return fail(progress.error());
         auto message = read_argument<std::optional<std::string>>(args, "message");
         if (!message) return fail(message.error());
         return unit_reply(commands::startup_progress(app, call.window, app.startup, *progress, std::move(*message)));
     }},
    {"remote_client_only", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)app, (void)call, (void)args;
         // Answers false without looking at the app, the call or any argument.
         return json_answer(false);
     }},
    {"local_model_index", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return json_reply(commands::local_model_index(app));
     }},
    {"local_prop_index", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return json_reply(commands::local_prop_index(app));
     }},
    {"local_viewmodel_index", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return json_reply(commands::local_viewmodel_index(app));
     }},
    {"prepare_local_model", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The request is decoded into its record type before the body runs; a decoding failure
         // becomes the call's failure and prepare_local_model is never called.
         auto request = read_argument<records::LocalModelRequest>(args, "request");
         if (!request) return fail(request.error());
         (void)call;
         return json_reply(commands::prepare_local_model(app, std::move(*request)));
     }},
    {"prepare_local_viewmodel", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto request = read_argument<records::LocalViewModelRequest>(args, "request");
         if (!request) return fail(request.error());
         (void)call;
         return json_reply(commands::prepare_local_viewmodel(app, std::move(*request)));
     }},
    {"prepare_local_prop", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto prop_id = read_argument<std::string>(args, "propId");
         if (!prop_id) return fail(prop_id.error());
         (void)call;
         return json_reply(commands::prepare_local_prop(app, std::move(*prop_id)));
     }},
    {"prepare_local_agent", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto request = read_argument<records::LocalAgentRequest>(args, "request");
         if (!request) return fail(request.error());
         (void)call;
         return json_reply(commands::prepare_local_agent(app, std::move(*request)));
     }},
    {"prepare_local_agent_clip", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto request = read_argument<records::AgentClipRequest>(args, "request");
         if (!request) return fail(request.error());
         (void)call;
         return json_reply(commands::prepare_local_agent_clip(app, std::move(*request)));
     }},
    {"cancel_local_agent_clip", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // Cancelling runs Sync on the calling thread, while the clip preparation it targets runs
         // Async.
         auto request_id = read_argument<std::string>(args, "requestId");
         if (!request_id) return fail(request_id.error());
         (void)call;
         return unit_reply(commands::cancel_local_agent_clip(app, std::move(*request_id)));
     }},
    {"local_agent_animation_library", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto request = read_argument<records::AgentLibraryRequest>(args, "request");
         if (!request) return fail(request.error());
         (void)call;
         return json_reply(commands::local_agent_animation_library(app, std::move(*request)));
     }},
    {"read_local_model", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The local model and sticker readers both take key then asset and answer raw bytes
         // rather than JSON.
         auto key = read_argument<std::string>(args, "key");
         if (!key) return fail(key.error());
         auto asset = read_argument<std::string>(args, "asset");
         if (!asset) return fail(asset.error());
         (void)call;
         return raw_reply(commands::read_local_model(app, std::move(*key), std::move(*asset)));
     }},
    {"prepare_local_sticker", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto sticker_id = read_argument<std::string>(args, "stickerId");
         if (!sticker_id) return fail(sticker_id.error());
         (void)call;
         return json_reply(commands::prepare_local_sticker(app, std::move(*sticker_id)));
     }},
    {"read_local_sticker", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto key = read_argument<std::string>(args, "key");
         if (!key) return fail(key.error());
         auto asset = read_argument<std::string>(args, "asset");
         if (!asset) return fail(asset.error());
         (void)call;
         return raw_reply(commands::read_local_sticker(app, std::move(*key), std::move(*asset)));
     }},
    {"steam_assets", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return json_reply(commands::steam_assets(app));
     }},
    {"set_cs2_folder", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The folder path is typed optional and moved into set_cs2_folder as read.
         auto path = read_argument<std::optional<std::string>>(args, "path");
         if (!path) return fail(path.error());
         (void)call;
         return json_reply(commands::set_cs2_folder(app, std::move(*path)));
     }},
    {"choose_cs2_folder", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // Dereferencing the Result leaves a std::optional<bool>, which is passed on as it is.
         auto english = read_argument<std::optional<bool>>(args, "english");
         if (!english) return fail(english.error());
         (void)call;
         return json_reply(commands::choose_cs2_folder(app, *english));
     }},
    {"prepare_server_model", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto base_url = read_argument<std::string>(args, "baseUrl");
         if (!base_url) return fail(base_url.error());
         auto request = read_argument<records::LocalModelRequest>(args, "request");
         if (!request) return fail(request.error());
         // Progress arrives as a channel reference; the body builds a Channel on the app's shell
         // for the calling window and that id, so updates go back to the window that asked.
         auto progress = read_argument<ChannelRef>(args, "progress");
         if (!progress) return fail(progress.error());
         return json_reply(commands::prepare_server_model(app, std::move(*base_url), std::move(*request), Channel(app.shell(), call.window, progress->id)));
     }},
    {"prepare_server_viewmodel", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto base_url = read_argument<std::string>(args, "baseUrl");
         if (!base_url) return fail(base_url.error());
         auto request = read_argument<records::LocalViewModelRequest>(args, "request");
         if (!request) return fail(request.error());
         auto progress = read_argument<ChannelRef>(args, "progress");
         if (!progress) return fail(progress.error());
         return json_reply(commands::prepare_server_viewmodel(app, std::move(*base_url), std::move(*request), Channel(app.shell(), call.window, progress->id)));
     }},
    {"prepare_server_agent", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto base_url = read_argument<std::string>(args, "baseUrl");
         if (!base_url) return fail(base_url.error());
         auto request = read_argument<records::AgentRequest>(args, "request");
         if (!request) return fail(request.error());
         auto progress = read_argument<ChannelRef>(args, "progress");
         if (!progress) return fail(progress.error());
         return json_reply(commands::prepare_server_agent(app, std::move(*base_url), std::move(*request), Channel(app.shell(), call.window, progress->id)));
     }},
    {"prepare_server_prop", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto base_url = read_argument<std::string>(args, "baseUrl");
         if (!base_url) return fail(base_url.error());
         auto prop_id = read_argument<std::string>(args, "propId");
         if (!prop_id) return fail(prop_id.error());
         auto progress = read_argument<ChannelRef>(args, "progress");
         if (!progress) return fail(progress.error());
         return json_reply(commands::prepare_server_prop(app, std::move(*base_url), std::move(*prop_id), Channel(app.shell(), call.window, progress->id)));
     }},
    {"prepare_server_agent_clip", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // Unlike the other server commands, this one reads no base URL and no progress channel.
         auto request = read_argument<records::ClipRequest>(args, "request");
         if (!request) return fail(request.error());
         (void)call;
         return json_reply(commands::prepare_server_agent_clip(app, std::move(*request)));
     }},
    {"read_remote_asset", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto base_url = read_argument<std::string>(args, "baseUrl");
         if (!base_url) return fail(base_url.error());
         auto path = read_argument<std::string>(args, "path");
         if (!path) return fail(path.error());
         // kind is kept as an untyped JSON value and passed unchanged for read_remote_asset to
         // interpret.
         auto kind = read_argument<nlohmann::json>(args, "kind");
         if (!kind) return fail(kind.error());
         (void)call;
         return raw_reply(commands::read_remote_asset(app, std::move(*base_url), std::move(*path), std::move(*kind)));
     }},
    {"asset_cache_status", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         // The asset cache commands pass the calling window; status and clear read no arguments.
         return json_reply(commands::asset_cache_status(app, call.window));
     }},
    {"set_asset_cache_limit", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The limit is read as an unsigned 64-bit number and passed on unchanged.
         auto limit_gb = read_argument<std::uint64_t>(args, "limitGb");
         if (!limit_gb) return fail(limit_gb.error());
         return json_reply(commands::set_asset_cache_limit(app, call.window, *limit_gb));
     }},
    {"clear_asset_cache", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         return json_reply(commands::clear_asset_cache(app, call.window));
     }},
    {"lease_asset_cache", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The lease runs Sync, unlike the other cache commands; token is required while key is
         // typed optional.
         auto token = read_argument<std::string>(args, "token");
         if (!token) return fail(token.error());
         auto key = read_argument<std::optional<std::string>>(args, "key");
         if (!key) return fail(key.error());
         return unit_reply(commands::lease_asset_cache(app, call.window, std::move(*token), std::move(*key)));
     }},
    {"velmora_stats_heartbeat", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return unit_reply(commands::velmora_stats_heartbeat(app));
     }},
    {"velmora_owner_enabled", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return json_reply(commands::velmora_owner_enabled(app));
     }},
    {"velmora_owner_stats", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         return json_reply(commands::velmora_owner_stats(app));
     }},
    {"velmora_owner_users", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // offset is required here but typed optional for the profiles command below.
         auto offset = read_argument<std::uint32_t>(args, "offset");
         if (!offset) return fail(offset.error());
         (void)call;
         return json_reply(commands::velmora_owner_users(app, *offset));
     }},
    {"velmora_owner_profiles", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto offset = read_argument<std::optional<std::uint32_t>>(args, "offset");
         if (!offset) return fail(offset.error());
         (void)call;
         return json_reply(commands::velmora_owner_profiles(app, *offset));
     }},
    {"profile_request", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto action = read_argument<std::string>(args, "action");
         if (!action) return fail(action.error());
         (void)call;
         return json_reply(commands::profile_request(app, std::move(*action)));
     }},
    {"open_profile_browser", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto token = read_argument<std::string>(args, "token");
         if (!token) return fail(token.error());
         (void)call;
         return unit_reply(commands::open_profile_browser(app, std::move(*token)));
     }},
    {"pending_scene_transfer", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         (void)call;
         // The pending and acknowledge transfer commands are handed app.transfers explicitly;
         // receive gets only the app.
         return json_reply(commands::pending_scene_transfer(app, app.transfers));
     }},
    {"receive_scene_transfer", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto token = read_argument<std::string>(args, "token");
         if (!token) return fail(token.error());
         (void)call;
         return json_reply(commands::receive_scene_transfer(app, std::move(*token)));
     }},
    {"acknowledge_scene_transfer", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto token = read_argument<std::string>(args, "token");
         if (!token) return fail(token.error());
         (void)call;
         return unit_reply(commands::acknowledge_scene_transfer(app, app.transfers, std::move(*token)));
     }},
    {"begin_model_export", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // begin, write_export_glb, finish and abort for model export all pass the calling window.
         auto request = read_argument<records::ExportRequest>(args, "request");
         if (!request) return fail(request.error());
         return json_reply(commands::begin_model_export(app, call.window, std::move(*request)));
     }},
    {"write_export_glb", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         // Gets the whole call in place of parsed arguments, besides the window.
         return unit_reply(commands::write_export_glb(app, call.window, call));
     }},
    {"finish_model_export", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto id = read_argument<std::string>(args, "id");
         if (!id) return fail(id.error());
         auto progress = read_argument<ChannelRef>(args, "progress");
         if (!progress) return fail(progress.error());
         // Progress is reported over a Channel to the calling window, built the same way as for
         // the server commands.
         return json_reply(commands::finish_model_export(app, call.window, std::move(*id), Channel(app.shell(), call.window, progress->id)));
     }},
    {"abort_model_export", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto id = read_argument<std::string>(args, "id");
         if (!id) return fail(id.error());
         return unit_reply(commands::abort_model_export(app, call.window, std::move(*id)));
     }},
    {"model_export_formats", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The optional refresh flag is passed through as std::optional<bool>.
         auto refresh = read_argument<std::optional<bool>>(args, "refresh");
         if (!refresh) return fail(refresh.error());
         return json_reply(commands::model_export_formats(app, call.window, *refresh));
     }},
    {"choose_export_blender", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         return json_reply(commands::choose_export_blender(app, call.window));
     }},
    {"reset_export_blender", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         (void)args;
         return json_reply(commands::reset_export_blender(app, call.window));
     }},
    {"open_blender_download", Mode::Sync,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto collada = read_argument<bool>(args, "collada");
         if (!collada) return fail(collada.error());
         return unit_reply(commands::open_blender_download(app, call.window, *collada));
     }},
    {"install_unreal_importer", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         auto english = read_argument<bool>(args, "english");
         if (!english) return fail(english.error());
         return json_reply(commands::install_unreal_importer(app, call.window, *english));
     }},
    {"save_screenshot", Mode::Async,
     [](App& app, const shell::Call& call, const CommandArgs& args) -> Reply {
         // The PNG arrives as a byte-array argument and is moved into save_screenshot with the
         // suggested name.
         auto png = read_argument<std::vector<std::uint8_t>>(args, "png");
         if (!png) return fail(png.error());
         auto suggested_name = read_argument<std::string>(args, "suggestedName");
         if (!suggested_name) return fail(suggested_name.error());
         auto english = read_argument<std::optional<bool>>(args, "english");
         if (!english) return fail(english.error());
         (void)call;
         return json_reply(commands::save_screenshot(app, std::move(*png), std::move(*suggested_name), *english));
     }},
};

// Linear scan over the static table; the pointer returned stays valid for the program's life, or
// is nullptr for an unknown name.
const Command* find_command(std::string_view name) {
    for (const auto& command : commands_table)
        if (command.name == name) return &command;
    return nullptr;
}

// Counts nesting only, not validity: brackets inside strings are skipped, and stray closing
// brackets may push depth below zero without effect. Example: 129 '[' in a row return true at the
// 129th, while "[[[" inside a string counts nothing.
bool too_deep(const std::string& text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote such as \" does not end
            // the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Stops as soon as the limit is passed, without looking at the rest of the text.
            if (++depth > max_json_depth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Reply run_body(App& app, const Command& command, const shell::Call& call) {
    // The payload pointer starts null and stays null for calls whose body is not JSON; only JSON
    // bodies are parsed.
    CommandArgs args{command.name, call.kind, nullptr};
    nlohmann::json payload;
    if (call.kind == shell::PayloadKind::Json) {
        // The error names the command the page sent; it equals command.name, since the row was
        // found by that name.
        if (too_deep(call.body)) return fail("invalid IPC body for command `" + call.command + "`: nesting too deep");
        try {
            // Parse errors are caught as nlohmann's exception type and reported with the parser's
            // message; any other exception reaches answer_guarded.
            payload = nlohmann::json::parse(call.body);
        } catch (const nlohmann::json::exception& e) {
            return fail("invalid IPC body for command `" + call.command + "`: " + e.what());
        }
        // args points at the local payload, which lives only until run returns, so a body must not
        // keep the pointer.
        args.payload = &payload;
    }
    return command.run(app, call, args);
}

void run_command(App& app, const Command& command, shell::Call call) {
    // The lambda captures by reference, which holds because answer_guarded calls it before
    // run_command returns.
    answer_guarded(call.responder, call.command, [&] { return run_body(app, command, call); });
}

std::vector<CommandInfo> make_command_list() {
    std::vector<CommandInfo> list;
    for (const auto& command : commands_table) list.push_back({command.name, command.mode});
    return list;
}

}  // namespace

void answer_guarded(shell::Responder& responder, const std::string& command,
                    const std::function<Result<shell::Answer>()>& body) {
    // A placeholder, overwritten on every path below.
    Result<shell::Answer> reply = fail("");
    try {
        reply = body();
    } catch (const std::exception& e) {
        // A std::exception becomes a failure naming the command with its what() text; any other
        // thrown value gets the name alone.
        reply = fail("Command " + command + " failed: " + e.what());
    } catch (...) {
        reply = fail("Command " + command + " failed");
    }
    // Success sends the answer; a failure sends its error text, moved out of the result.
    if (reply)
        responder.answer(std::move(*reply));
    else
        responder.failure(std::move(reply.error()));
}

// Returns false only for an unknown name, and then the call has not been moved from, so the caller
// can still answer through it.
bool dispatch_command(App& app, shell::Call& call) {
    const Command* command = find_command(call.command);
    if (!command) return false;
    // Sync commands run to completion here on the calling thread before this returns.
    if (command->mode == Mode::Sync) {
        run_command(app, *command, std::move(call));
        return true;
    }
    // The call is moved into shared storage owned by the task, so the caller's call is left
    // moved-from once this returns.
    auto task = std::make_shared<shell::Call>(std::move(call));
    // app is captured by reference, so it must outlive every spawned task; command points into the
    // static table.
    app.runtime.spawn([&app, command, task] { run_command(app, *command, std::move(*task)); });
    return true;
}

void invoke_handler(App& app, shell::Call call) {
    // An unknown name is answered with the shell's command-not-found text, so every call still
    // gets a reply.
    if (!dispatch_command(app, call)) call.responder.failure(shell::command_not_found_text(call.command));
}

std::span<const CommandInfo> command_list() {
    // Built once, on the first call, from the table's rows in table order; later calls return a
    // span over the same vector.
    static const std::vector<CommandInfo> list = make_command_list();
    return list;
}

}  // namespace velmora
