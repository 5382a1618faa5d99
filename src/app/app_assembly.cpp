#include "app/app_assembly.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_config.h"
#include "app/app_entry.h"
#include "app/app_services.h"
#include "app/commands.h"
#include "file_table/embedded_file_table.h"
#include "platform/crypto_library.h"
#include "shell/file_table.h"

namespace velmora::app {

using core::App;
using file_table::embedded_file_table;

Status app_setup(App& app, shell::Shell& shell) {
  register_scene_link_listener(app);
  // The Blender probe is the heaviest part of start-up and the first screen does not need it.
  app.startup.after_handover.push_back([&app] { app.runtime.spawn_blocking([] { warm_up_export_discovery(); }); });
  app.runtime.spawn_blocking([] { remove_export_leftovers_at_start(); });
  if (auto started = spawn_asset_cache_maintenance(app); !started) return started;
  if (shell.has_window("main"))
    if (auto restored = load_window_size(app, shell); !restored) return restored;
  return {};
}

void on_window_event(App& app, shell::Shell& shell, const std::string& label, const shell::WindowEvent& event) {
  save_window_size(app, shell, label, event);
  // Closing the start-up window before the hand-over means the user gave up on starting.
  if (label == "startup" && event.kind == shell::WindowEventKind::CloseRequested && !app.startup.finished)
    shell.request_exit(0);
}

void on_second_start(App& app, shell::Shell& shell, const shell::SecondStart& start) {
  app.links.deliver_links(start.args);
  if (!shell.has_window("main")) return;
  (void)shell.window_request("main", shell::WindowRequest::Unminimize);
  (void)shell.window_request("main", shell::WindowRequest::Focus);
}

namespace {

std::string current_folder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? cwd.get() : "";
}

std::shared_ptr<const shell::FileTable> page_files(bool qa_mode) {
  // QA runs may serve their own pages from a folder.
  if (const char* folder = std::getenv("VELMORA_QA_PAGES_DIR"); qa_mode && folder && *folder)
    return std::make_shared<shell::FolderFileTable>(folder);
  if (auto carried = embedded_file_table(); carried->size() > 0) return carried;
  return shell::builtin_pages();
}

}  // namespace

int run_windowed(const std::vector<std::string>& args, ExtraCommands extra) {
  const bool qa_mode = std::getenv("VELMORA_QA_DATA_DIR") != nullptr;
  // Tasks may outlive the event loop and still hash or download while the process exits.
  platform::keep_crypto_library_at_exit();
  // Never destroyed: tasks still running when the event loop ends may hold it.
  static App* const app_state = new App(shell::shared_runtime());
  App& app = *app_state;

  std::unique_ptr<shell::InstanceListener> instance;
  if (!qa_mode) {
    auto guard = shell::acquire_single_instance(
        shell::default_runtime_dir(), app_identifier, {args, current_folder()},
        [&app](shell::SecondStart start) { app.post([&app, start] { on_second_start(app, app.shell(), start); }); });
    if (!guard) {
      std::fprintf(stderr, "Velmora could not start: %s\n", guard.error().c_str());
      return 101;
    }
    if (std::holds_alternative<shell::HandedOver>(*guard)) return 0;
    if (std::holds_alternative<shell::NoAnswer>(*guard)) {
      std::fprintf(stderr, "Velmora is already running but does not answer.\n");
      return 1;
    }
    instance = std::move(std::get<std::unique_ptr<shell::InstanceListener>>(*guard));
  }

  auto config = build_config_on_thread([qa_mode] { return app_context(page_files(qa_mode)); });
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 101;
  }

  shell::ShellHooks hooks;
  hooks.started = [&app](shell::Shell& shell) { app.attach(&shell); };
  hooks.invoke = [&app, extra, &config = *config](shell::Call call) {
    if (dispatch_shell_command(app, config, call)) return;
    if (extra && extra(app, call)) return;
    invoke_handler(app, std::move(call));
  };
  hooks.setup = [&app, &args](shell::Shell& shell) -> Status {
    if (auto ready = app_setup(app, shell); !ready) return ready;
    app.links.deliver_links(args);
    return {};
  };
  hooks.window_event = [&app](shell::Shell& shell, const std::string& label, const shell::WindowEvent& event) {
    on_window_event(app, shell, label, event);
  };

  shell::RunOptions options;
  options.qa_mode = qa_mode;
  options.automation = qa_mode && (std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr ||
                                   std::find(args.begin(), args.end(), "--automation") != args.end());
  // `make run`'s demo starts on the synthetic game files until the user chooses another source.
  if (std::find(args.begin(), args.end(), first_local_source_flag) != args.end())
    options.storage_defaults.emplace_back(asset_server_storage_key, "");
  // The app stays attached to the ended shell: tasks still running may ask for it.
  auto code = shell::run_gtk_shell(*config, std::move(hooks), options);
  instance.reset();
  if (!code) {
    std::fprintf(stderr, "Velmora could not start: %s\n", code.error().c_str());
    return 101;
  }
  return *code;
}

}  // namespace velmora::app
