// velmora-fake-game: writes a synthetic Counter-Strike 2 installation under a home folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiled_resource.h"
#include "game_content.h"
#include "synthetic_mark.h"
#include "vpk_writer.h"

namespace {

using namespace velmora;

// Every file gets the same modification time, so archive stamps are the same from run to run. Local
// model caches are keyed by that stamp (the directory file's path, size and time), which a change of
// the models and clips alone leaves as it was: each change of what the synthetic files export to
// (these payloads, or the stand-in's reading of them) takes the next revision, whose time is a day
// later, so models built from the files before are built again.
constexpr std::int64_t content_revision = 2;
constexpr std::int64_t fixed_mtime = 1700000000 + (content_revision - 1) * 86400;
constexpr std::uint16_t clip_preload_bytes = 32;

#ifdef VELMORA_DEFAULT_RESOURCES
constexpr const char* default_resources = VELMORA_DEFAULT_RESOURCES;
#else
constexpr const char* default_resources = "";
#endif

struct Options {
  bool full = false;
  std::string resources;
  std::uint32_t version = 2;
  std::string home;
};

// With --full and a list named "resources.txt", the clips named in "one-frame-clips.txt" beside it
// hold one frame.
constexpr const char* usage = "usage: velmora-fake-game [--full] [--resources FILE] [--vpk-version 1|2] HOME_DIR";

Result<Options> parse_options(int argc, char** argv) {
  Options options;
  options.resources = default_resources;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full") {
      options.full = true;
    } else if (arg == "--resources" && i + 1 < argc) {
      options.resources = argv[++i];
    } else if (arg == "--vpk-version" && i + 1 < argc) {
      const std::string version = argv[++i];
      if (version != "1" && version != "2") return fail(usage);
      options.version = version == "1" ? 1 : 2;
    } else if (!arg.starts_with("--") && options.home.empty()) {
      options.home = arg;
    } else {
      return fail(usage);
    }
  }
  if (options.home.empty()) return fail(usage);
  return options;
}

Result<std::vector<fake_game::GameResource>> collect_resources(const Options& options) {
  std::vector<fake_game::GameResource> resources = fake_game::small_game();
  std::set<std::string> known;
  for (const auto& resource : resources) known.insert(resource.path);
  if (options.full) {
    std::ifstream list(options.resources);
    if (!list) return fail("cannot read the resource list " + options.resources);
    std::string line;
    while (std::getline(list, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.starts_with('#') || !known.insert(line).second) continue;
      resources.push_back(fake_game::resource_for_path(line));
    }
    // The table generator writes the clips that hold a single frame beside its "resources.txt".
    const std::filesystem::path list_path(options.resources);
    const auto one_frame = list_path.filename() == "resources.txt" ? list_path.parent_path() / "one-frame-clips.txt"
                                                                   : std::filesystem::path();
    std::set<std::string> one_frame_paths;
    std::ifstream one_frame_list;
    if (!one_frame.empty()) one_frame_list.open(one_frame);
    while (std::getline(one_frame_list, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      one_frame_paths.insert(line);
    }
    for (auto& resource : resources) {
      if (one_frame_paths.contains(resource.path)) fake_game::mark_one_frame(resource);
    }
  }
  for (std::size_t i = 0, n = resources.size(); i < n; ++i) {
    for (auto& path : fake_game::referenced_resources(resources[i])) {
      if (known.insert(path).second) resources.push_back(fake_game::resource_for_path(path));
    }
  }
  fake_game::link_non_additive_clips(resources);
  return resources;
}

std::vector<game_files::VpkSourceEntry> place_entries(const std::vector<fake_game::GameResource>& resources,
                                                      bool full) {
  // Materials and textures stay in the directory file; models and clips fill numbered archives.
  const std::size_t per_archive = full ? 400 : 6;
  std::vector<game_files::VpkSourceEntry> entries{game_files::synthetic_mark_entry()};
  std::size_t archived = 0;
  for (const auto& resource : resources) {
    game_files::VpkSourceEntry entry;
    entry.path = resource.path;
    entry.content = game_files::build_compiled_resource(resource.references, resource.payload);
    const bool inline_data = resource.path.ends_with(".vtex_c") || resource.path.ends_with(".vmat_c") ||
                             resource.path.ends_with(".vcompmat_c");
    if (!inline_data) entry.archive = static_cast<std::uint16_t>(archived++ / per_archive);
    if (resource.path.ends_with(".vnmclip_c")) entry.preload_bytes = clip_preload_bytes;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string library_folders(const std::filesystem::path& steam_root) {
  return fmt::format(
      "\"libraryfolders\"\n{{\n\t\"0\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t\t\"label\"\t\t\"\"\n"
      "\t\t\"contentid\"\t\t\"0\"\n\t\t\"totalsize\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{{\n\t\t\t\"730\"\t\t\"0\"\n\t\t}}\n"
      "\t}}\n}}\n",
      steam_root.string());
}

std::string app_manifest() {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"730\"\n\t\"universe\"\t\t\"1\"\n\t\"name\"\t\t\"Counter-Strike 2\"\n"
         "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Counter-Strike Global Offensive\"\n}\n";
}

Status write_text(const std::filesystem::path& path, const std::string& text) {
  return game_files::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()), fixed_mtime);
}

Status write_game(const Options& options) {
  auto resources = collect_resources(options);
  if (!resources) return fail(resources.error());
  const std::filesystem::path home = std::filesystem::absolute(options.home);
  const auto steam_root = home / ".local/share/Steam";
  const auto steamapps = steam_root / "steamapps";
  const auto csgo = steamapps / "common/Counter-Strike Global Offensive/game/csgo";
  std::error_code error;
  std::filesystem::create_directories(csgo, error);
  if (error) return fail(fmt::format("cannot create {}: {}", csgo.string(), error.message()));
  if (auto written = write_text(steamapps / "libraryfolders.vdf", library_folders(steam_root)); !written)
    return written;
  if (auto written = write_text(steamapps / "appmanifest_730.acf", app_manifest()); !written) return written;
  const auto image = game_files::build_vpk(place_entries(*resources, options.full), options.version);
  const auto archive = csgo / "pak01_dir.vpk";
  if (auto written = game_files::write_vpk(archive, image, fixed_mtime); !written) return written;
  std::printf("%s\n", archive.c_str());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().c_str());
    return 2;
  }
  if (auto written = write_game(*options); !written) {
    std::fprintf(stderr, "velmora-fake-game: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
