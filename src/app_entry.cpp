/*
 * Chooses the run mode from the first argument. It runs the component export, lets run_export_vps
 * take the arguments, or starts the windowed application. A failed component export is reported on
 * stderr and also left as a JSON file in the output folder. That file is written to a staging file
 * and then renamed into place. The section argument is checked with is_valid_utf8, and the
 * configuration is built on an 8 MiB-stack thread that is joined before returning.
 */
#include "app_entry.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app_assembly.h"
#include "headless_export.h"

namespace velmora {

RunMode choose_run_mode(const std::vector<std::string>& args) {
    if (!args.empty() && args.front() == component_export_flag) return RunMode::ComponentExport;
    if (!args.empty() && args.front() == plan_export_flag) return RunMode::PlanExport;
    return RunMode::Windowed;
}

Status write_component_failure(const std::filesystem::path& output_dir, const std::string& text) {
    const auto target = output_dir / component_failure_file;
    // The staging name carries the process id, so runs of different processes in one folder use
    // different staging files.
    const auto staging = output_dir / (".velmora-stage-" + std::to_string(::getpid()) + "-failure");
    // The `replace` error handler substitutes invalid UTF-8 in the text instead of throwing, so
    // any error message can be written.
    const std::string bytes =
        nlohmann::json{{"error", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // O_EXCL makes the open fail when the staging name already exists, and O_NOFOLLOW makes it
    // fail when that name is a symbolic link.
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::strerror(errno));
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    // The rename replaces the target in one step. The errno text is taken before unlink runs, so
    // the reported cause is the original failure.
    if (!written || std::rename(staging.c_str(), target.c_str()) != 0) {
        const std::string cause = std::strerror(errno);
        ::unlink(staging.c_str());
        return fail(cause);
    }
    return {};
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. Continuation bytes and 0xF8 and above give 0 and fail.
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's payload bits. For length 2, 0xFF >> 3 is 0x1F, so 0xC3
        // contributes 0x03.
        char32_t code = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes
        // to 0, which is below the two-byte minimum of 0x80, so it fails.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

int run_component_export(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "%s\n", component_export_usage);
        return 2;
    }
    const std::filesystem::path output_dir = args[1];
    // A section that is not valid text is taken as "all".
    const std::string section = args.size() == 3 && is_valid_utf8(args[2]) ? args[2] : "all";
    auto failed = export_vps_components(output_dir, section);
    if (failed) return *failed == 0 ? 0 : 1;
    std::fprintf(stderr, "%s\n", failed.error().c_str());
    (void)write_component_failure(output_dir, failed.error());  // the run already failed; nothing more to report
    return 1;
}

namespace {

struct ConfigJob {
    std::function<shell::ShellConfig()> build;
    Result<shell::ShellConfig> result = fail("");
};

void* build_config(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    try {
        job->result = job->build();
    } catch (const std::exception& e) {
        job->result = fail(std::string("creating the generated application context panicked: ") + e.what());
    } catch (...) {
        job->result = fail("creating the generated application context panicked");
    }
    return nullptr;
}

}  // namespace

Result<shell::ShellConfig> build_config_on_thread(std::function<shell::ShellConfig()> build) {
    ConfigJob job{std::move(build)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, config_thread_stack);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, build_config, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    // The join keeps `job`, a local of this frame, alive until the thread has stored its result.
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

int run_program(const std::vector<std::string>& args) {
    if (choose_run_mode(args) == RunMode::ComponentExport) return run_component_export(args);
    if (auto code = run_export_vps(args)) return *code;
    return run_windowed(args);
}

}  // namespace velmora
