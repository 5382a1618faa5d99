/*
 * Checks how the main window's size is remembered and restored, first through the pure rules and
 * then through whole store and restore runs against a scripted window. The rule tests feed tables
 * of physical sizes, scale factors and monitor work areas to the conversion, fitting, centring and
 * path functions. The fixture tests pair a WindowSizeMemory with a FakeWindow. remember_resize
 * fills the memory from resize events, store_on_close writes it as a JSON record, and
 * restore_window_size reads the record back and drives the window. FakeWindow logs each size, move
 * and maximize it receives and can fail one named shell call, so each test checks both the order
 * of effects and how failures travel.
 */
#include "core/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace velmora {

using core::centred_position;
using core::fit_to_work_area;
using core::remember_resize;
using core::restore_window_size;
using core::size_after_resize;
using core::store_on_close;
using core::window_size_path;
using core::WindowSize;
using core::WindowSizeMemory;
using shell::MainWindow;
using shell::MonitorArea;
using shell::PhysicalPosition;
using shell::PhysicalSize;

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so the store tests can compare the record byte for byte,
// with no trailing newline allowed.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A physical size is divided by the scale factor and kept only when both sides reach 479x339. So
// 958x678 at scale 2 gives 479x339 and is kept, while 957 gives 478.5 and is dropped, and 1500x900
// at 1.5 gives 1000x600. The zero, negative, infinite, NaN and denormal scale factors listed here
// yield no size.
TEST(WindowSizeRules, ResizeKeepsOnlySizesFromTheMinimumLessOne) {
  struct Case {
    PhysicalSize inner;
    double scale;
    std::optional<WindowSize> expected;
  };
  const Case cases[] = {
      {{900, 600}, 1, WindowSize{900, 600, false}},
      {{479, 339}, 1, WindowSize{479, 339, false}},
      {{478, 600}, 1, std::nullopt},
      {{600, 338}, 1, std::nullopt},
      {{958, 678}, 2, WindowSize{479, 339, false}},
      {{957, 678}, 2, std::nullopt},
      {{1500, 900}, 1.5, WindowSize{1000, 600, false}},
      {{900, 600}, 0, std::nullopt},
      {{900, 600}, -1, std::nullopt},
      {{900, 600}, std::numeric_limits<double>::infinity(), std::nullopt},
      {{900, 600}, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {{900, 600}, std::numeric_limits<double>::denorm_min(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(size_after_resize(c.inner, c.scale), c.expected)
        << c.inner.width << "x" << c.inner.height << " @" << c.scale;
}

// The saved logical size is raised to at least 480x340 and then capped by the work area divided by
// the scale factor, so 4000x3000 on a 2560x1400 area at scale 2 caps at 1280x700. A 479x339 size,
// which a resize may record, still comes back as 480x340. Fractional sizes that already fit pass
// through unchanged, and the maximized flag is carried as is.
TEST(WindowSizeRules, RestoreAppliesTheMinimumAndFitsTheWorkArea) {
  struct Case {
    WindowSize saved;
    MonitorArea area;
    double scale;
    WindowSize expected;
  };
  const Case cases[] = {
      {{1280, 800, false}, {0, 0, 1920, 1040}, 1, {1280, 800, false}},
      {{300, 200, true}, {0, 0, 1920, 1040}, 1, {480, 340, true}},
      {{479, 339, false}, {0, 0, 1920, 1040}, 1, {480, 340, false}},
      {{4000, 3000, false}, {0, 0, 1920, 1040}, 1, {1920, 1040, false}},
      {{4000, 3000, false}, {0, 0, 2560, 1400}, 2, {1280, 700, false}},
      {{1000.5, 700.25, false}, {100, 50, 1366, 728}, 1, {1000.5, 700.25, false}},
      // A work area smaller than the minimum wins over the minimum.
      {{800, 600, false}, {0, 0, 400, 300}, 1, {400, 300, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_to_work_area(c.saved, c.area, c.scale), c.expected) << c.saved.width << "x" << c.saved.height;
}

TEST(WindowSizeRules, CentringRoundsDownAndNeverLeavesTheAreaTopLeft) {
  struct Case {
    MonitorArea area;
    PhysicalSize outer;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, {1280, 800}, {320, 120}},     {{0, 0, 1920, 1040}, {1281, 801}, {319, 119}},
      {{1920, 24, 1280, 1000}, {600, 400}, {2260, 324}}, {{-1280, 0, 1280, 1024}, {1280, 1024}, {-1280, 0}},
      {{0, 30, 800, 600}, {1000, 700}, {0, 30}},
  };
  for (const auto& c : cases) EXPECT_EQ(centred_position(c.area, c.outer), c.expected) << c.area.x << "," << c.area.y;
}

TEST(WindowSizeRules, PathFollowsTheDataFolder) {
  auto qa = window_size_path([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VELMORA_QA_DATA_DIR") return "/tmp/velmora-qa-size";
    return std::nullopt;
  });
  EXPECT_EQ(qa, fs::path("/tmp/velmora-qa-size/window-size.json"));
  auto refused = window_size_path([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VELMORA_QA_DATA_DIR") return "relative/velmora-qa-x";
    return std::nullopt;
  });
  EXPECT_FALSE(refused);
}

// The shell's side of the main window, as the display would answer.
struct FakeWindow : MainWindow {
  // These flags answer is_minimized, is_maximized and is_fullscreen; the store tests flip them to
  // decide which resizes are recorded and which flag is written on close.
  bool minimized = false, maximized = false, fullscreen = false;
  double scale = 1;
  PhysicalSize inner{1280, 800};
  int frame = 0;  // outer = inner + frame on each side
  std::optional<MonitorArea> monitor = MonitorArea{0, 0, 1920, 1040};
  std::string failing;  // the one call that fails
  // Each successful size, move or maximize appends a line such as "size 1000x700" or "move
  // 459,169", so a test can compare the exact order of effects on the window.
  std::vector<std::string> done;
  std::optional<PhysicalPosition> position;

  // A call fails only when its name equals `failing`, and it fails with the text "<name> failed",
  // which the restore tests expect back unchanged. The default empty name matches no call.
  Status check(const std::string& call) {
    if (call == failing) return fail(call + " failed");
    return {};
  }
  template <class T>
  Result<T> answer(const std::string& call, T value) {
    if (auto ok = check(call); !ok) return fail(ok.error());
    return value;
  }
  Result<bool> is_minimized() override { return answer("is_minimized", minimized); }
  Result<bool> is_maximized() override { return answer("is_maximized", maximized); }
  Result<bool> is_fullscreen() override { return answer("is_fullscreen", fullscreen); }
  Result<double> scale_factor() override { return answer("scale_factor", scale); }
  Result<PhysicalSize> inner_size() override { return answer("inner_size", inner); }
  Result<PhysicalSize> outer_size() override {
    // The outer size adds the frame twice on each axis, so frame 1 turns an inner 1000x700 into
    // 1002x702, and that shifts the centred position.
    return answer("outer_size", PhysicalSize{inner.width + 2 * frame, inner.height + 2 * frame});
  }
  // The failure name here is "monitor", not the method's name, and the tests set `failing` to that
  // short name.
  Result<std::optional<MonitorArea>> monitor_work_area() override { return answer("monitor", monitor); }
  Status set_inner_size(double width, double height) override {
    if (auto ok = check("set_inner_size"); !ok) return ok;
    // The requested size is logical and is turned into physical pixels with the window's scale,
    // rounded to nearest. For example, 1600x340 at scale 2 becomes 3200x680.
    inner = {static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale))};
    done.push_back("size " + std::to_string(inner.width) + "x" + std::to_string(inner.height));
    return {};
  }
  Status set_position(PhysicalPosition at) override {
    if (auto ok = check("set_position"); !ok) return ok;
    position = at;
    done.push_back("move " + std::to_string(at.x) + "," + std::to_string(at.y));
    return {};
  }
  Status maximize() override {
    if (auto ok = check("maximize"); !ok) return ok;
    maximized = true;
    done.push_back("maximize");
    return {};
  }
};

// Each test gets its own record path, an empty WindowSizeMemory, and a FakeWindow with a 1280x800
// inner size on a 1920x1040 work area at scale 1.
class WindowSizeStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and the test name, so concurrent runs and tests do not
    // share a file, and any folder left by an earlier run is removed. SetUp does not create the
    // folder, so the tests that expect a file depend on store_on_close creating it.
    folder = fs::temp_directory_path() / ("velmora-qa-window-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    file = folder / "window-size.json";
  }
  void TearDown() override {
    ::chmod(folder.c_str(), 0700);
    fs::remove_all(folder);
  }
  // Creates the folder first, since SetUp leaves it absent, then replaces the record with exactly
  // the text given.
  void write(const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << text;
  }
  fs::path folder, file;
  WindowSizeMemory memory;
  FakeWindow window;
};

// The record has a fixed key order, no spaces and doubles printed with a decimal point, so 900x600
// becomes width 900.0 and height 600.0.
TEST_F(WindowSizeStoreTest, ResizeThenCloseWritesTheCompactRecord) {
  remember_resize(memory, window, {900, 600});
  store_on_close(memory, window, file);
  EXPECT_EQ(read_file(file), R"({"width":900.0,"height":600.0,"maximized":false})");
}

// Only the first resize may stick. remember_resize leaves the memory as it was while the window is
// minimized, maximized or fullscreen, while any of the four queries fails, and when the width is
// below 479.
TEST_F(WindowSizeStoreTest, ResizesOfAMaximizedMinimizedOrFullscreenWindowAreNotRecorded) {
  remember_resize(memory, window, {1000, 700});
  // A pointer to member lets one loop raise each flag in turn and lower it again before the next,
  // so only one state is active at a time.
  for (bool FakeWindow::*state : {&FakeWindow::minimized, &FakeWindow::maximized, &FakeWindow::fullscreen}) {
    window.*state = true;
    remember_resize(memory, window, {1920, 1040});
    window.*state = false;
  }
  for (const char* failing : {"is_minimized", "is_maximized", "is_fullscreen", "scale_factor"}) {
    window.failing = failing;
    remember_resize(memory, window, {1500, 900});
  }
  window.failing.clear();
  remember_resize(memory, window, {478, 600});
  EXPECT_EQ(memory.get(), (WindowSize{1000, 700, false}));
}

// The resize while maximized is ignored, yet the close writes maximized true from the live query.
// On the next start the 1000x700 record fits the 1920x1040 area, and the frame of 1 makes the
// outer size 1002x702. Centring then gives (1920-1002)/2 = 459 and (1040-702)/2 = 169. Maximize
// comes last, after the normal size and place are set.
TEST_F(WindowSizeStoreTest, MaximizedCloseKeepsTheNormalSizeAndTheNextStartMaximizesAfterRestoring) {
  remember_resize(memory, window, {1000, 700});
  window.maximized = true;
  remember_resize(memory, window, {1920, 1040});
  store_on_close(memory, window, file);
  EXPECT_EQ(read_file(file), R"({"width":1000.0,"height":700.0,"maximized":true})");

  FakeWindow next;
  next.frame = 1;
  WindowSizeMemory next_memory;
  ASSERT_TRUE(restore_window_size(next_memory, next, file));
  EXPECT_EQ(next.done, (std::vector<std::string>{"size 1000x700", "move 459,169", "maximize"}));
  EXPECT_EQ(next_memory.get(), (WindowSize{1000, 700, true}));
}

// A close writes nothing while the memory is empty, or when no path is given. The second call
// leaves the memory filled, ready for the third store.
TEST_F(WindowSizeStoreTest, CloseWithoutARecordOrWithoutAFolderWritesNothing) {
  store_on_close(memory, window, file);
  EXPECT_FALSE(fs::exists(file));
  remember_resize(memory, window, {900, 600});
  store_on_close(memory, window, std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  // The maximized query failing keeps the remembered flag.
  window.failing = "is_maximized";
  store_on_close(memory, window, file);
  EXPECT_EQ(read_file(file), R"({"width":900.0,"height":600.0,"maximized":false})");
}

// The record file is made read-only for its owner, and the test is skipped for root, which can
// write regardless. store_on_close must return without changing the old contents.
TEST_F(WindowSizeStoreTest, AnUnwritableFolderLeavesTheFileAndTheCloseGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  write(R"({"width":800.0,"height":600.0,"maximized":false})");
  ::chmod(file.c_str(), 0400);
  remember_resize(memory, window, {900, 700});
  store_on_close(memory, window, file);
  EXPECT_EQ(read_file(file), R"({"width":800.0,"height":600.0,"maximized":false})");
}

// The empty text comes first and writes no file, so it covers a first start. The others are an
// empty object, invalid JSON, a missing flag, trailing text and a quoted width. Each time, the
// window's own 1280x800 is fitted to the 1200x760 area; the fitted size fills the area exactly and
// is moved to 0,0, and the memory takes that fitted size.
TEST_F(WindowSizeStoreTest, FirstStartOrADamagedFileKeepsTheConfiguredSizeFittedAndCentred) {
  for (const char* text :
       {"", "{}", "not json", R"({"width":900,"height":600})", R"({"width":900,"height":600,"maximized":false} x)",
        R"({"width":"900","height":600,"maximized":false})"}) {
    if (*text) write(text);
    FakeWindow fresh;
    fresh.monitor = MonitorArea{0, 0, 1200, 760};
    WindowSizeMemory fresh_memory;
    ASSERT_TRUE(restore_window_size(fresh_memory, fresh, file)) << text;
    EXPECT_EQ(fresh.done, (std::vector<std::string>{"size 1200x760", "move 0,0"})) << text;
    EXPECT_EQ(fresh_memory.get(), (WindowSize{1200, 760, false})) << text;
  }
}

// Keys in any order, plus an extra key, are accepted. The saved 2000x200 is raised to height 340
// and capped at the 3200x1800 area divided by scale 2, giving 1600x340. set_inner_size turns that
// back into 3200x680, centred at 2560+0 and (1800-680)/2 = 560.
TEST_F(WindowSizeStoreTest, SavedSizeIsConvertedWithTheWindowScaleAndExtraKeysAreIgnored) {
  write(R"({"maximized":false,"x":5,"height":200,"width":2000})");
  window.scale = 2;
  window.monitor = MonitorArea{2560, 0, 3200, 1800};
  ASSERT_TRUE(restore_window_size(memory, window, file));
  EXPECT_EQ(window.done, (std::vector<std::string>{"size 3200x680", "move 2560,560"}));
  EXPECT_EQ(memory.get(), (WindowSize{1600, 340, false}));
}

// With no monitor there is nothing to fit against, so no call changes the window. The memory keeps
// the saved 300x200 without raising it to the minimum.
TEST_F(WindowSizeStoreTest, WithoutAMonitorTheWindowIsLeftAsItIs) {
  write(R"({"width":300,"height":200,"maximized":false})");
  window.monitor.reset();
  ASSERT_TRUE(restore_window_size(memory, window, file));
  EXPECT_TRUE(window.done.empty());
  EXPECT_EQ(memory.get(), (WindowSize{300, 200, false}));
}

// Each failing shell call makes the restore fail with that call's own text, including the final
// maximize. An unusable scale factor fails the restore before the window is resized or moved.
TEST_F(WindowSizeStoreTest, ShellFailuresAndUnusableScaleFactorsFailTheRestore) {
  write(R"({"width":1000,"height":700,"maximized":true})");
  for (const char* failing :
       {"scale_factor", "inner_size", "monitor", "set_inner_size", "outer_size", "set_position", "maximize"}) {
    FakeWindow broken;
    broken.failing = failing;
    WindowSizeMemory broken_memory;
    auto restored = restore_window_size(broken_memory, broken, file);
    ASSERT_FALSE(restored) << failing;
    EXPECT_EQ(restored.error(), std::string(failing) + " failed");
  }
  for (double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    FakeWindow odd;
    odd.scale = scale;
    EXPECT_FALSE(restore_window_size(memory, odd, file)) << scale;
    EXPECT_TRUE(odd.done.empty());
  }
}

}  // namespace
}  // namespace velmora
