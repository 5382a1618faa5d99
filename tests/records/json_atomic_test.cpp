/*
 * Tests write_json_atomic and write_compact_json_atomic against a fresh temporary folder for each
 * test. A write creates missing parent folders, replaces an existing file, and leaves no file
 * whose name starts with .velmora-stage- behind. write_json_atomic serializes a json value
 * compactly with sorted keys, while write_compact_json_atomic writes the text it is given
 * unchanged. Failures return an error string, and the checks show that an existing target keeps
 * its old contents.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "records/json_atomic.h"

namespace velmora {

using records::write_compact_json_atomic;
using records::write_json_atomic;

namespace {

namespace fs = std::filesystem;

// Start of the messages for file-system failures, which carry further detail after it.
constexpr std::string_view kPrefix = "Ошибка записи или чтения пакета ресурсов: ";

class JsonAtomicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-json-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer in place, so pattern holds the created folder's path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    fs::remove_all(dir, ec);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool no_staging_left() const {
    // The scan is recursive, so staging files left in any created subfolder are caught too.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".velmora-stage-")) return false;
    return true;
  }
  fs::path dir;
};

TEST_F(JsonAtomicTest, WritesCompactJsonWithSortedKeysIntoNewFolders) {
  const nlohmann::json value = {{"revision", "r1"}, {"error", nullptr}, {"list", {1, 2.5, "x"}}};
  const fs::path target = dir / "v2" / "paint" / "r1" / "7-44.json";
  ASSERT_TRUE(write_json_atomic(target, value));
  EXPECT_EQ(read(target), R"({"error":null,"list":[1,2.5,"x"],"revision":"r1"})");

  ASSERT_TRUE(write_json_atomic(target, nlohmann::json{{"error", "later"}}));
  EXPECT_EQ(read(target), R"({"error":"later"})");
  EXPECT_TRUE(no_staging_left());
}

TEST_F(JsonAtomicTest, NumbersTakeTheirShortestForm) {
  const nlohmann::json value = {{"big", 1e16}, {"float", static_cast<double>(0.1f)}, {"nan", NAN}, {"whole", 62.0}};
  ASSERT_TRUE(write_json_atomic(dir / "n.json", value));
  // NaN is written as null, and 62.0 keeps its ".0" so it stays a float when read back.
  EXPECT_EQ(read(dir / "n.json"), R"({"big":1e16,"float":0.10000000149011612,"nan":null,"whole":62.0})");
}

TEST_F(JsonAtomicTest, RecordTextIsWrittenUnchanged) {
  ASSERT_TRUE(write_compact_json_atomic(dir / "report.json", R"({"z":1,"a":2})"));
  EXPECT_EQ(read(dir / "report.json"), R"({"z":1,"a":2})");
}

TEST_F(JsonAtomicTest, FailureMessagesAndNoLeftovers) {
  std::ofstream(dir / "file") << "x";
  fs::create_directories(dir / "folder-in-the-way" / "inner");
  std::ofstream(dir / "keep.json") << "old";

  struct Case {
    fs::path target;
    std::string expected_start;
  };
  // The empty path and the root fail with their own message about the folder. A regular file used
  // as a folder, and a folder sitting at the target path, fail from the file system with kPrefix
  // followed by detail.
  const Case cases[] = {
      {"", "Папка для записи JSON недоступна"},
      {"/", "Папка для записи JSON недоступна"},
      {dir / "file" / "out.json", std::string(kPrefix)},
      {dir / "folder-in-the-way", std::string(kPrefix)},
  };
  for (const auto& c : cases) {
    auto written = write_json_atomic(c.target, nlohmann::json{{"a", 1}});
    ASSERT_FALSE(written) << c.target;
    EXPECT_TRUE(written.error().starts_with(c.expected_start)) << c.target << ": " << written.error();
    if (c.expected_start == kPrefix) {
      EXPECT_GT(written.error().size(), kPrefix.size());
    }
  }
  EXPECT_TRUE(no_staging_left());
  EXPECT_EQ(read(dir / "keep.json"), "old");
}

TEST_F(JsonAtomicTest, RefusedPayloadReportsTheWritersTextAlone) {
  std::ofstream(dir / "keep.json") << "old";
  const nlohmann::json bad = {{"name", std::string("\xff\xfe")}};  // not UTF-8
  auto written = write_json_atomic(dir / "keep.json", bad);
  ASSERT_FALSE(written);
  // The refusal comes from serialization, so the error is the writer's own text without kPrefix,
  // and keep.json still holds "old".
  EXPECT_FALSE(written.error().starts_with(kPrefix)) << written.error();
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(read(dir / "keep.json"), "old");
  EXPECT_TRUE(no_staging_left());
}

TEST_F(JsonAtomicTest, BareFileNameLandsInTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  auto written = write_json_atomic("status.json", nlohmann::json::array());
  // The working folder is restored before any assertion can return early, so later tests do not
  // run inside dir.
  fs::current_path(previous);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read(dir / "status.json"), "[]");
  EXPECT_TRUE(no_staging_left());
}

}  // namespace
}  // namespace velmora
