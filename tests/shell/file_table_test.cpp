#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "shell/file_table.h"

namespace velmora::shell {
namespace {

// FolderFileTable must serve files only from beneath its folder, choosing the content type from
// the extension.
TEST(FolderFileTableTest, ServesFilesInsideTheFolderOnly) {
  const auto base = std::filesystem::temp_directory_path() / ("velmora-pages-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base / "pages" / "assets");
  std::ofstream(base / "pages" / "index.html") << "<p>hi</p>";
  std::ofstream(base / "pages" / "assets" / "a.js") << "1";
  std::ofstream(base / "secret.txt") << "secret";
  // The link lies inside the served folder yet points outside it, so "/leak.txt" below must be
  // refused.
  std::filesystem::create_symlink(base / "secret.txt", base / "pages" / "leak.txt");
  FolderFileTable table(base / "pages");

  auto page = table.lookup("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->bytes, "<p>hi</p>");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(table.lookup("/assets/a.js").has_value());
  EXPECT_EQ(table.lookup("/assets/a.js")->content_type, "text/javascript; charset=utf-8");

  // Refused forms: ".." steps, a missing leading slash, directories, a double slash,
  // percent-encoded dots, backslash separators and a file that does not exist.
  for (const char* refused :
       {"/../secret.txt", "/assets/../../secret.txt", "/leak.txt", "index.html", "/assets", "/assets/", "//index.html",
        "/%2e%2e/secret.txt", "/assets\\..\\..\\secret.txt", "/missing.html"})
    EXPECT_FALSE(table.lookup(refused).has_value()) << refused;
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace velmora::shell
