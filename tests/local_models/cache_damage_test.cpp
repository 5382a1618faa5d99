// Every cache mends what it finds damaged: a cut or emptied file, a link, a folder or a pipe in a
// file's place, a link as one of its folders. Each case fills the caches as the page would, damages
// one place, asks again and looks at what the user gets and at what is left on the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "asset_cache/maintenance.h"
#include "local_game.h"
#include "local_models/build_lock.h"
#include "local_models/commands.h"
#include "local_models/exporter.h"
#include "local_models/exporter_files.h"
#include "local_models/sticker.h"
#include "platform/unique_fd.h"
#include "remote_assets/network_fixture.h"
#include "remote_assets/remote_asset_reader.h"
#include "remote_assets/sha256.h"
#include "remote_assets/vps_url.h"

namespace velmora {

using local_models::exporter_dir_name;
using local_models::exporter_files;
using local_models::local_build_lock_name;
using local_models::prepare_local_model_command;
using local_models::prepare_local_sticker_command;
using local_models::read_local_sticker_command;
using local_models::sticker_cache_dir_name;
using remote_assets::AssetKind;
using remote_assets::open_vps_asset_cache;
using remote_assets::read_remote_asset;
using remote_assets::sha256_of;
using remote_assets::vps_cache_path;
using remote_assets::vps_url;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string> sticker_resources = {"stickers/dreamhack/dh_gologo1.vmat_c"};
constexpr std::uint32_t ak47 = 7;
const std::string components_index =
    R"({"version":2,"revision":"r","models":{},"weapons":{},"gloves":{},"agents":{},"viewmodels":{},)"
    R"("agentPresets":{},"agentClips":{},"appearances":{},"paints":{},"props":{}})";
const std::string blob_bytes(100, 'q');

template <class T>
std::string failure(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// What a folder holds, link by link and file by file with its mode and its bytes' digest, never
// through a link.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::string what = std::to_string(info.st_mode);
    if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) what += " " + sha256_of(testing::read_file(path));
    seen[path.lexically_relative(folder).string()] = what;
  }
  return seen;
}

// The names below folder that are no plain folder: files, links, pipes.
std::vector<std::string> non_folders_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory() || it->is_symlink()) found.push_back(it->path().lexically_relative(folder).string());
  return found;
}

bool is_plain_file(const fs::path& path) { return fs::is_regular_file(fs::symlink_status(path)); }
// The bytes of a plain file at path; a link, folder or pipe there reads as none of them.
std::string plain_file_text(const fs::path& path) {
  return is_plain_file(path) ? testing::read_file(path) : "<no plain file>";
}
bool is_plain_folder(const fs::path& path) { return fs::is_directory(fs::symlink_status(path)); }

class CacheDamageTest : public testing::LocalGameTest {
 protected:
  static void SetUpTestSuite() {
    make_game("velmora-damage-game",
              [](const fs::path& home) { return testing::write_local_game(home, sticker_resources); });
  }
  static void TearDownTestSuite() { remove_game(); }

  void SetUp() override {
    LocalGameTest::SetUp();
    testing::write_file(net.files() / "velmora/catalog/v2/components.json", components_index);
    testing::write_file(net.files() / "velmora/catalog" / blob_path(), blob_bytes);
  }
  // The environment goes back in the order it was set.
  void TearDown() override { environment_.reset(); }

  std::string base() { return net.url("/velmora/catalog"); }
  std::string blob_path() const { return "v1/blobs/" + sha256_of(blob_bytes) + ".bin"; }
  fs::path cached(const std::string& path, AssetKind kind) {
    return vps_cache_path(data_ / "vps-assets-v1", *vps_url(base(), path), kind);
  }
  fs::path blob() { return cached(blob_path(), AssetKind::asset); }
  fs::path index() { return cached("v2/components.json", AssetKind::manifest); }
  fs::path models() const { return data_ / "local-models-v1"; }
  fs::path decompiler() const { return models() / exporter_dir_name / std::string(exporter_files().front().name); }
  fs::path stickers() const { return data_ / sticker_cache_dir_name; }
  fs::path outside() const { return work_.path() / "outside"; }

  Result<std::string> prepare_sticker() {
    auto answer = prepare_local_sticker_command("sticker-1");
    if (answer) sticker_key = json::parse(*answer)["key"];
    return answer;
  }
  // The sticker as the page shows it: prepared, then its colour map read.
  Result<std::string> sticker_colour() {
    if (auto prepared = prepare_sticker(); !prepared) return prepared;
    return read_local_sticker_command(sticker_key, "color");
  }
  fs::path sticker_file(const std::string& name) const { return stickers() / sticker_key / name; }
  Result<std::string> build_weapon() { return prepare_local_model_command({ak47, std::nullopt}); }
  Result<std::string> read_index() { return read_remote_asset(base(), "v2/components.json", AssetKind::manifest); }
  // The server builds' road to a blob: its cached file's path.
  Result<std::string> open_blob() {
    auto file = open_vps_asset_cache(base(), blob_path(), {});
    if (!file) return fail(std::move(file.error()));
    return testing::read_file(*file);
  }
  Result<std::string> clear() {
    auto status = asset_cache::clear_asset_cache();
    if (!status) return fail(std::move(status.error()));
    return std::string("cleared");
  }

  // Puts a link to a new file or folder outside the data folder at place.
  void link_out(const fs::path& place, const std::string& target, std::string_view bytes = {}) {
    fs::remove_all(place);
    fs::create_directories(place.parent_path());
    if (bytes.empty())
      fs::create_directories(outside() / target);
    else
      testing::write_file(outside() / target, bytes);
    fs::create_symlink(outside() / target, place);
  }
  // Copies what is at place outside the data folder and puts a link to the copy in its place.
  void link_to_copy(const fs::path& place, const std::string& target) {
    fs::copy(place, outside() / target, fs::copy_options::recursive);
    fs::remove_all(place);
    fs::create_symlink(outside() / target, place);
  }
  static void folder_at(const fs::path& place) {
    fs::remove_all(place);
    testing::write_file(place / "inner", "inner");
  }
  static void pipe_at(const fs::path& place) {
    fs::remove_all(place);
    ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
  }
  static void cut_to(const fs::path& place, std::size_t size) { fs::resize_file(place, size); }

  testing::NetworkFixture net;
  std::string sticker_key;
};

TEST_F(CacheDamageTest, EveryCacheMendsWhatItFindsDamaged) {
  using Ask = std::function<Result<std::string>()>;
  struct Case {
    std::string name;
    Ask fill;                         // fills the caches as the page would
    std::function<void()> damage;     // what befalls one place
    Ask ask;                          // the page's next request
    std::string answer;               // its failure text; empty: it succeeds
    std::optional<std::size_t> runs;  // decompiler runs the request makes
    std::function<void()> mended;     // the place as it must be now
  };
  const Ask nothing = [] { return Result<std::string>(std::string()); };
  std::string colour;  // the colour map as first served
  const auto colour_served = [&] {
    EXPECT_EQ(*read_local_sticker_command(sticker_key, "color"), colour);
    EXPECT_EQ(plain_file_text(sticker_file("color.png")), colour);
    EXPECT_TRUE(is_plain_file(sticker_file("entry.json")));
    EXPECT_TRUE(is_plain_folder(stickers() / sticker_key));
  };
  const auto decompiler_carried = [&] {
    const auto& carried = exporter_files().front().bytes;
    EXPECT_TRUE(plain_file_text(decompiler()) == std::string(carried.begin(), carried.end()))
        << "the carried decompiler is not in place";
    EXPECT_EQ(fs::symlink_status(decompiler()).permissions() & fs::perms::all, fs::perms(0755));
  };
  const auto lock_is_a_file = [&] { EXPECT_TRUE(is_plain_file(models() / local_build_lock_name)); };
  const auto index_stored = [&] { EXPECT_EQ(plain_file_text(index()), components_index); };
  const auto blob_stored = [&] { EXPECT_EQ(plain_file_text(blob()), blob_bytes); };
  const auto cache_emptied = [&] {
    EXPECT_EQ(non_folders_below(data_ / "vps-assets-v1"), std::vector<std::string>());
    EXPECT_EQ(non_folders_below(models()), std::vector<std::string>());
  };
  const std::string carried_bytes(exporter_files().front().bytes.begin(), exporter_files().front().bytes.end());
  const std::string server_model = "0000000000000002-e2-" + std::string(40, 'a');

  const std::vector<Case> cases = {
      {"sticker colour cut", [&] { return sticker_colour(); },
       [&] { cut_to(sticker_file("color.png"), colour.size() / 2); }, [&] { return sticker_colour(); }, "", 1,
       colour_served},
      {"sticker colour emptied", [&] { return sticker_colour(); }, [&] { cut_to(sticker_file("color.png"), 0); },
       [&] { return sticker_colour(); }, "", 1, colour_served},
      {"sticker colour of 10 bytes", [&] { return sticker_colour(); }, [&] { cut_to(sticker_file("color.png"), 10); },
       [&] { return sticker_colour(); }, "", 1, colour_served},
      {"sticker colour a link to a whole copy", [&] { return sticker_colour(); },
       [&] { link_to_copy(sticker_file("color.png"), "colour.png"); }, [&] { return sticker_colour(); }, "", 1,
       colour_served},
      {"sticker entry a link to a whole copy", [&] { return sticker_colour(); },
       [&] { link_to_copy(sticker_file("entry.json"), "entry.json"); }, [&] { return sticker_colour(); }, "", 1,
       colour_served},
      {"sticker folder a link to a whole copy", [&] { return sticker_colour(); },
       [&] { link_to_copy(stickers() / sticker_key, "sticker"); }, [&] { return sticker_colour(); }, "", 1,
       colour_served},
      {"sticker cache a link", nothing, [&] { link_out(stickers(), "stickers"); }, [&] { return prepare_sticker(); },
       stickers().string() + " — ссылка, а не папка", 0, [] {}},
      {"decompiler a pipe", [&] { return prepare_sticker(); }, [&] { pipe_at(decompiler()); },
       [&] { return build_weapon(); }, "", std::nullopt, decompiler_carried},
      {"decompiler a folder", [&] { return prepare_sticker(); }, [&] { folder_at(decompiler()); },
       [&] { return build_weapon(); }, "", std::nullopt, decompiler_carried},
      {"decompiler a link to an identical file", [&] { return prepare_sticker(); },
       [&] {
         link_out(decompiler(), "cli.exe", carried_bytes);
         fs::permissions(outside() / "cli.exe", fs::perms(0644));
       },
       [&] { return build_weapon(); }, "", std::nullopt, decompiler_carried},
      {"build lock a folder", [&] { return prepare_sticker(); }, [&] { folder_at(models() / local_build_lock_name); },
       [&] { return build_weapon(); }, "", std::nullopt, lock_is_a_file},
      {"build lock a link", [&] { return prepare_sticker(); },
       [&] { link_out(models() / local_build_lock_name, "lock", "the user's file"); }, [&] { return build_weapon(); },
       "", std::nullopt, lock_is_a_file},
      {"components index a folder", [&] { return read_index(); }, [&] { folder_at(index()); },
       [&] { return read_index(); }, "", 0, index_stored},
      {"blob a folder", [&] { return open_blob(); }, [&] { folder_at(blob()); }, [&] { return open_blob(); }, "", 0,
       blob_stored},
      {"blob's two-digit folder a link", [&] { return open_blob(); }, [&] { link_out(blob().parent_path(), "sub"); },
       [&] { return open_blob(); }, "", 0, blob_stored},
      {"cleared: a folder in a blob's place", nothing, [&] { folder_at(blob()); }, [&] { return clear(); }, "", 0,
       cache_emptied},
      {"cleared: a pipe in a blob's place", nothing,
       [&] {
         fs::create_directories(blob().parent_path());
         pipe_at(blob());
       },
       [&] { return clear(); }, "", 0, cache_emptied},
      {"cleared: a link as a two-digit folder", nothing,
       [&] {
         fs::create_directories(data_ / "vps-assets-v1");
         link_out(blob().parent_path(), "sub");
       },
       [&] { return clear(); }, "", 0, cache_emptied},
      {"cleared: a link in a server model's place", nothing,
       [&] {
         fs::create_directories(models());
         link_out(models() / server_model, "model");
       },
       [&] { return clear(); }, "", 0, cache_emptied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(outside());
    fs::create_directories(outside());
    auto filled = c.fill();
    ASSERT_TRUE(filled) << filled.error();
    if (colour.empty() && is_plain_file(sticker_file("color.png")))
      colour = testing::read_file(sticker_file("color.png"));
    c.damage();
    const auto left_outside = snapshot(outside());
    // A request that opens a pipe for reading waits for a writer for good: one is given once it
    // waits there, and the case fails. The pipe is reached through a descriptor of its own, so
    // nothing else that takes its name later is ever opened for writing.
    std::vector<platform::UniqueFd> pipes;
    for (const fs::path& place : {sticker_file("color.png"), decompiler(), blob()})
      if (fs::is_fifo(fs::symlink_status(place))) pipes.emplace_back(::open(place.c_str(), O_PATH | O_CLOEXEC));
    const std::size_t calls = environment_->calls();
    auto asked = std::async(std::launch::async, c.ask);
    bool pipe_opened = false;
    while (asked.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      for (const auto& pipe : pipes) {
        const std::string reopened = "/proc/self/fd/" + std::to_string(pipe.get());
        if (const int fd = ::open(reopened.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
          pipe_opened = true;
          ::close(fd);
        }
      }
    }
    const auto answer = asked.get();
    EXPECT_FALSE(pipe_opened) << "a pipe in a file's place was opened";
    EXPECT_EQ(failure(answer), c.answer);
    if (c.runs) {
      EXPECT_EQ(environment_->calls() - calls, *c.runs);
    }
    EXPECT_EQ(snapshot(outside()), left_outside) << "what a link led to was changed";
    c.mended();
  }
}

}  // namespace
}  // namespace velmora
