/*
 * Picks what the process does from its arguments. The component export runs first, then
 * run_export_vps may take the arguments, and otherwise the windowed application starts. The
 * component export checks its argument count and maps the export's result to an exit code, with 2
 * for wrong usage. build_config_on_thread runs a configuration builder on a separate thread with
 * an 8 MiB stack and waits for it, turning any exception into a failure.
 */
#include "app/app_entry.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "app/app_assembly.h"
#include "headless_export/headless_export.h"

namespace velmora::app {

using headless_export::component_export_flag;
using headless_export::component_export_usage;
using headless_export::export_vps_components;
using headless_export::plan_export_flag;
using headless_export::run_export_vps;

RunMode choose_run_mode(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == component_export_flag) return RunMode::ComponentExport;
  if (!args.empty() && args.front() == plan_export_flag) return RunMode::PlanExport;
  return RunMode::Windowed;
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
  // A held value of zero exits 0 and any other value exits 1. An error falls through to the
  // message below.
  if (failed) return *failed == 0 ? 0 : 1;
  // The export recorded the failure in its folder where it may.
  std::fprintf(stderr, "%s\n", failed.error().c_str());
  return 1;
}

namespace {

struct ConfigJob {
  std::function<shell::ShellConfig()> build;
  // This is only a placeholder until build_config overwrites it on the thread with either the
  // configuration or a failure.
  Result<shell::ShellConfig> result = fail("");
};

// Thread body. Exceptions are caught here because one leaving a pthread start routine would end
// the whole process.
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
  // Joining before returning keeps `job`, a local of this frame, alive for as long as the thread
  // writes into it.
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

int run_program(const std::vector<std::string>& args) {
  if (choose_run_mode(args) == RunMode::ComponentExport) return run_component_export(args);
  if (auto code = run_export_vps(args)) return *code;
  return run_windowed(args);
}

}  // namespace velmora::app
