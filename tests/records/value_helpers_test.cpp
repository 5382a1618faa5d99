/*
 * Checks the free helpers behind the records. Floats and optional strings become JSON values, and
 * export results become JSON objects. A parser splits white-space-separated numbers, twist
 * rotations are drawn from quaternion keys, and two walks over name maps stop at the first failed
 * step. Quaternions are read component by component, x, y, z, then w.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "records/value_helpers.h"

namespace velmora {

using records::collect_asset_results;
using records::derive_twist_rotations;
using records::model_result_to_json;
using records::optional_string_to_json;
using records::parse_float_list;
using records::Quaternion;
using records::store_paint_files;
using records::str_to_json;
using records::vec3_to_json;
using records::viewmodel_result_to_json;

namespace {

TEST(ValueHelpersTest, JsonConversions) {
  // Non-finite floats, NaN here and infinity below, become null rather than a number.
  const nlohmann::json vector = vec3_to_json({1.0f, std::nanf(""), 0.1f});
  EXPECT_EQ(vector.dump(), "[1.0,null," + nlohmann::json(static_cast<double>(0.1f)).dump() + "]");
  EXPECT_EQ(vector[2].get<double>(), 0.10000000149011612);  // widened exactly, not re-rounded
  EXPECT_TRUE(vec3_to_json({std::numeric_limits<float>::infinity(), 0, 0})[0].is_null());

  // An absent string becomes null, while an empty one stays an empty JSON string.
  EXPECT_TRUE(optional_string_to_json(std::nullopt).is_null());
  EXPECT_EQ(optional_string_to_json(std::string()), nlohmann::json(""));
  EXPECT_EQ(str_to_json("charm"), nlohmann::json("charm"));
}

TEST(ValueHelpersTest, ResultRecordsAsValues) {
  records::LocalExport model{
      "k",          "model",  records::LocalPaint{"v", std::nullopt, {}, std::nullopt, true, 0.06f, 1.0f},
      std::nullopt, "notice", std::nullopt};
  // Keys come out sorted and absent optionals are left out. The one exception is style inside
  // paint, which is written as null. 0.06f shows its exact double value.
  EXPECT_EQ(model_result_to_json(model).dump(),
            R"({"key":"k","materialNotice":"notice","model":"model","paint":{"images":{},"legacy":true,"max":1.0,)"
            R"("min":0.05999999865889549,"style":null,"vmat":"v"}})");

  records::ViewModelExport viewmodel{
      "k",
      "model",
      {"idle", "inspect", std::nullopt, std::nullopt, {0, 0, 0}, {0, 0, 1}, 62, std::nullopt, std::nullopt},
      std::nullopt,
      "no paint"};
  // The camera members appear flat beside key and model, the absent optionals are left out, and
  // the integer fov 62 is written as 62.0.
  EXPECT_EQ(viewmodel_result_to_json(viewmodel).dump(),
            R"({"cameraFov":62.0,"cameraPosition":[0.0,0.0,0.0],"cameraTarget":[0.0,0.0,1.0],"idleClip":"idle",)"
            R"("inspectClip":"inspect","key":"k","model":"model","weaponPaintError":"no paint"})");
}

TEST(ValueHelpersTest, ParseFloatList) {
  struct Case {
    std::string text;
    std::optional<std::vector<double>> expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Any white space splits numbers, including no-break, ideographic and line-separator spaces, and
  // the text may be empty. Infinity words take any case and a sign. Values past double range
  // become infinities or zero. One bad token, such as a hex or comma form or an exponent with no
  // digits, fails the whole list.
  const Case cases[] = {
      {"  1 \t2.5 -3e2  ", std::vector<double>{1, 2.5, -300}},
      {"", std::vector<double>{}},
      {" \t\r\n ", std::vector<double>{}},
      {"1\u00a02\u30003\u20284", std::vector<double>{1, 2, 3, 4}},  // non-ASCII white space separates
      {".5 5. +7 1E3", std::vector<double>{0.5, 5, 7, 1000}},
      {"inf -Infinity", std::vector<double>{inf, -inf}},
      {"1e400 -1e400 1e-400", std::vector<double>{inf, -inf, 0}},
      {"1 x 2", std::nullopt},
      {"1e", std::nullopt},
      {"--1", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {".", std::nullopt},
      {"infinit", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_float_list(c.text), c.expected) << '"' << c.text << '"';

  // NaN is checked with isnan because NaN never equals itself, so it cannot sit in the table
  // above.
  const auto nan = parse_float_list("NaN -nan");
  ASSERT_TRUE(nan);
  ASSERT_EQ(nan->size(), 2u);
  EXPECT_TRUE(std::isnan((*nan)[0]) && std::isnan((*nan)[1]));
}

// Half the angle goes into the sine and cosine terms, so about_x(1.0f) is a turn of one radian
// about x.
Quaternion about_x(float angle) { return {std::sin(angle / 2), 0, 0, std::cos(angle / 2)}; }

TEST(ValueHelpersTest, TwistOfTheReferenceItselfLeavesTheBase) {
  const Quaternion reference = {0.2f, 0.3f, -0.1f, 0.927362f};
  const Quaternion base = {0.1f, -0.2f, 0.3f, 0.927362f};
  float angle = 0;
  std::vector<Quaternion> out;
  // The twist of the reference relative to itself is nothing, so the output equals the base and
  // the running angle stays zero.
  derive_twist_rotations(std::span(&reference, 1), reference, base, 0.7f, angle, out);
  ASSERT_EQ(out.size(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[0][i], base[i], 1e-6) << i;
  EXPECT_NEAR(angle, 0, 1e-6);
}

TEST(ValueHelpersTest, TwistIsScaledByWeight) {
  const Quaternion identity = {0, 0, 0, 1};
  const Quaternion rotation = about_x(1.0f);
  float angle = 0;
  std::vector<Quaternion> out;
  // With reference and base both identity, a one-radian turn at weight 0.5 becomes a half-radian
  // turn.
  derive_twist_rotations(std::span(&rotation, 1), identity, identity, 0.5f, angle, out);
  const Quaternion expected = about_x(0.5f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[0][i], expected[i], 1e-6) << i;
}

TEST(ValueHelpersTest, TwistAngleUnwrapsAgainstTheRunningAngle) {
  const Quaternion identity = {0, 0, 0, 1};
  const Quaternion rotation = about_x(-3.1f);
  float angle = 3.1f;
  std::vector<Quaternion> out;
  // The raw angle -3.1 lies about 6.2 away from the running 3.1, so it is moved by one full turn,
  // 2π, to about 3.18, the value nearest the running angle.
  derive_twist_rotations(std::span(&rotation, 1), identity, identity, 1.0f, angle, out);
  EXPECT_NEAR(angle, -3.1f + 6.2831855f, 1e-5);

  // A channel turning steadily through a full turn, with every other key's sign flipped, gives
  // stored angles that never jump.
  std::vector<Quaternion> channel;
  // Forty-one keys sit 0.2 radians apart, so each stored angle may move by at most one step, with
  // 0.21 leaving room for rounding.
  for (int i = 0; i <= 40; ++i) {
    Quaternion q = about_x(0.2f * static_cast<float>(i));
    if (i % 2) q = {-q[0], -q[1], -q[2], -q[3]};
    channel.push_back(q);
  }
  float running = 0;
  std::vector<Quaternion> twisted;
  float previous = 0;
  for (const Quaternion& q : channel) {
    derive_twist_rotations(std::span(&q, 1), identity, identity, 1.0f, running, twisted);
    EXPECT_LT(std::fabs(running - previous), 0.21f);
    previous = running;
  }
  // Forty steps of 0.2 reach 8, past a full turn, so the running angle is not folded back. Each
  // call appends one quaternion to the same output.
  EXPECT_NEAR(running, 8.0f, 1e-4);
  EXPECT_EQ(twisted.size(), channel.size());
}

TEST(ValueHelpersTest, OrderedWalksStopAtTheFirstFailure) {
  const std::map<std::string, std::string> assets = {
      {"b", "v1/blobs/b"}, {"a", "v1/blobs/a"}, {"c", "v1/blobs/c"}, {"d", "v1/blobs/d"}};
  std::vector<std::string> visited;
  auto step = [&](std::string name, std::string path) -> Result<std::string> {
    visited.push_back(name);
    if (name == "c") return fail("download of " + path + " failed");
    return name + "=" + path;
  };
  // The map hands names over in key order, so a, b and c are visited. c fails, d is never reached,
  // and the failure's text becomes the result.
  const auto failed = collect_asset_results(assets, step);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "download of v1/blobs/c failed");
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c"}));

  // Results keep that key order, y before z, and an empty map yields an empty list.
  const auto collected = collect_asset_results(std::map<std::string, std::string>{{"z", "1"}, {"y", "2"}}, step);
  ASSERT_TRUE(collected);
  EXPECT_EQ(*collected, (std::vector<std::string>{"y=2", "z=1"}));
  EXPECT_TRUE(collect_asset_results(std::map<std::string, std::string>{}, step)->empty());

  const std::map<std::string, std::string> paint_files = {{"mask.png", "work-mask.png"},
                                                          {"color.png", "work-color.png"}};
  std::vector<std::string> stored_paths;
  auto store = [&](const std::filesystem::path& file) -> Result<std::string> {
    stored_paths.push_back(file.string());
    return "v1/blobs/" + file.filename().string();
  };
  // Each file stored is the folder joined with a map value, taken in key order. Each result pairs
  // the map key with what the store returned.
  const auto stored = store_paint_files(paint_files, std::filesystem::path("/work/paint"), store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored_paths, (std::vector<std::string>{"/work/paint/work-color.png", "/work/paint/work-mask.png"}));
  EXPECT_EQ((*stored)[0], (std::pair<std::string, std::string>{"color.png", "v1/blobs/work-color.png"}));
  auto refuse = [](const std::filesystem::path&) -> Result<std::string> { return fail("disk full"); };
  // A failing store makes the whole call fail with its text.
  EXPECT_EQ(store_paint_files(paint_files, std::filesystem::path("/w"), refuse).error(), "disk full");
}

}  // namespace
}  // namespace velmora
