#pragma once
// The updater's commands as the main page drives them: "plugin:updater|check" answers an
// available update as a handle, "plugin:updater|download_and_install" reports the download on a
// progress channel, installs and ends the program, "plugin:resources|close" releases a handle.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/command_table.h"
#include "platform/result.h"
#include "updater/updater.h"

namespace velmora::updater {

// What the commands share: the settings they were made with and the handles given to the page.
struct UpdaterState {
  UpdaterState(UpdaterSettings settings, std::string current_version, Result<std::filesystem::path> install_target)
      : settings(std::move(settings)),
        current_version(std::move(current_version)),
        install_target(std::move(install_target)) {}

  const UpdaterSettings settings;
  const std::string current_version;
  const Result<std::filesystem::path> install_target;

  std::mutex lock;
  std::map<std::uint64_t, Release> updates;  // guarded by `lock`
  std::uint64_t next_handle = 1;             // guarded by `lock`
  bool installing = false;                   // guarded by `lock`
};

void register_updater_commands(core::CommandTable& table, std::shared_ptr<UpdaterState> state);

}  // namespace velmora::updater
