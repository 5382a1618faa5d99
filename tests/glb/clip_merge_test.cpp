// Merging an exported clip into a rigged document: retargeting by name and the forearm twist.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "glb/clip_merge.h"
#include "records/json.h"

namespace velmora::glb {
namespace {

using nlohmann::json;

// Packs the floats' raw bytes into a string, four bytes per value, so three floats become a
// 12-byte binary buffer for a GlbDocument.
std::string floats(const std::vector<float>& values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.data(), out.size());  // the test host is little-endian like the format
  return out;
}

// The hand turning about its own X axis through 0, 2.5 and 5.0 rad, each key stored with w >= 0.
std::vector<Quaternion> hand_turn() {
  std::vector<Quaternion> keys;
  for (float angle : {0.0f, 2.5f, 5.0f}) {
    // A turn by angle about X keeps the sine of the half angle in x and its cosine in w; for 5.0
    // rad the half angle is 2.5 and cos(2.5) ≈ -0.8011, so w comes out negative.
    Quaternion q{std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2)};
    // Negating all four components gives the same rotation, so the 5.0 rad key is stored as
    // (-0.5985, 0, 0, 0.8011), which reads back as about -1.283 rad and has to be unwrapped by the
    // twist code.
    if (q[3] < 0) q = {-q[0], -q[1], -q[2], -q[3]};
    keys.push_back(q);
  }
  return keys;
}

// The same arithmetic in double precision.
std::vector<std::array<double, 4>> twist_reference(const std::vector<Quaternion>& hand, double weight) {
  std::vector<std::array<double, 4>> keys;
  double previous = 0;
  for (const auto& k : hand) {
    // Recovers the angle about X as 2·atan2(x, w); for the third hand key atan2(-0.5985, 0.8011) ≈
    // -0.6416, so the angle is about -1.2832.
    double angle = 2 * std::atan2(double(k[0]), double(k[3]));
    // Adds the multiple of 2π that lands nearest the previous key: with previous 2.5 and angle
    // -1.2832, (2.5 + 1.2832) / 2π ≈ 0.602 rounds to 1, which restores 5.0.
    angle += std::round((previous - angle) / (2 * M_PI)) * (2 * M_PI);
    previous = angle;
    // The weight scales the unwrapped angle before halving; weight 0.5 on 5.0 rad gives half 1.25,
    // so sin 0.9490 and cos 0.3153, the expected third key of the 0.5 row.
    const double half = angle * weight / 2;
    keys.push_back({std::sin(half), 0, 0, std::cos(half)});
  }
  return keys;
}

// Each result is held to the double-precision reference at 1e-6 and to the four-place table at
// 1e-4; with identity rests, the keys depend only on the hand's angle and the weight.
TEST(TwistKeysTest, KnownAnswerAgainstDoublePrecision) {
  const auto hand = hand_turn();
  // Confirms that hand_turn flipped the 5.0 rad key to a positive w.
  EXPECT_NEAR(hand[2][0], -0.5985f, 1e-4);
  EXPECT_NEAR(hand[2][3], 0.8011f, 1e-4);
  const Quaternion identity{0, 0, 0, 1};
  // In the weight 1.0 row, the third key keeps w = -0.8011: the twist keys follow the unwrapped
  // angle and are not flipped back to w >= 0.
  const struct {
    float weight;
    std::vector<Quaternion> expected;  // to four places, as written down for the synthetic clips
  } cases[] = {
      {1.0f, {{0, 0, 0, 1}, {0.9490f, 0, 0, 0.3153f}, {0.5985f, 0, 0, -0.8011f}}},
      {0.5f, {{0, 0, 0, 1}, {0.5851f, 0, 0, 0.8110f}, {0.9490f, 0, 0, 0.3153f}}},
  };
  for (const auto& c : cases) {
    const auto keys = twist_rotation_keys(hand, identity, identity, c.weight);
    const auto reference = twist_reference(hand, c.weight);
    ASSERT_EQ(keys.size(), 3u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(keys[i][j], reference[i][j], 1e-6) << c.weight << " key " << i;
        EXPECT_NEAR(keys[i][j], c.expected[i][j], 1e-4) << c.weight << " key " << i;
      }
    }
  }
}

// Checks the unwrapping across the ±π seam and that non-identity rests feed into the result.
TEST(TwistKeysTest, AnglesPastPiKeepGrowingAndRestPosesApply) {
  // Raw angles 3.0 then -3.0: the second becomes -3.0 + 2π.
  const std::vector<Quaternion> hand = {{std::sin(1.5f), 0, 0, std::cos(1.5f)},
                                        {std::sin(-1.5f), 0, 0, std::cos(-1.5f)}};
  // The keys hold raw angles 3.0 and -3.0; since (3.0 + 3.0) / 2π ≈ 0.955 rounds to 1, the second
  // key is unwrapped to -3.0 + 2π ≈ 3.283.
  const auto keys = twist_rotation_keys(hand, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f);
  const double expected = (-3.0 + 2 * M_PI) / 2;
  EXPECT_NEAR(keys[1][0], std::sin(expected), 1e-6);
  EXPECT_NEAR(keys[1][3], std::cos(expected), 1e-6);

  // A first key equal to the hand's rest gives the twist's own rest.
  const Quaternion rest{0.1f, 0.2f, 0.3f, 0.9273618f};
  // Both rests are unit quaternions: 0.01 + 0.04 + 0.09 + 0.9273618² ≈ 1, and 0.36 + 0.64 = 1.
  const Quaternion twist_rest{0.0f, 0.6f, 0.0f, 0.8f};
  const auto at_rest = twist_rotation_keys({rest}, rest, twist_rest, 0.5f);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(at_rest[0][j], twist_rest[j], 1e-6);
}

// A clip of the arms with a weapon skeleton: times at 0, hand keys at 12, other keys at 60.
struct ClipFixture {
  // Accessor 0 holds the three times, accessor 1 the hand turn and accessor 2 three identity keys;
  // the views start at 0, 12 and 60 because three floats take 12 bytes and three VEC4 keys take
  // 48. Node 4 is the weapon skeleton root with bolt as its child, and node 3 is driven only by
  // translation.
  json tree = json::parse(R"({
    "scene": 0, "scenes": [{"nodes": [0, 4]}],
    "nodes": [{"name": "arms_root", "children": [1, 2, 3, 6]}, {"name": "hand_L"}, {"name": "arm_lower_R_TWIST"},
              {"name": "hand_R"}, {"name": "animation/skeletons/weapons/ak47.vnmskel", "children": [5]},
              {"name": "bolt"}, {"name": "attachHand_L"}],
    "bufferViews": [{"buffer": 0, "byteLength": 12}, {"buffer": 0, "byteOffset": 12, "byteLength": 48},
                    {"buffer": 0, "byteOffset": 60, "byteLength": 48}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "SCALAR"},
                  {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC4"},
                  {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC4"}],
    "animations": [{"name": "x", "samplers": [{"input": 0, "output": 1}, {"input": 0, "output": 2}],
      "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}},
                   {"sampler": 1, "target": {"node": 2, "path": "rotation"}},
                   {"sampler": 1, "target": {"node": 5, "path": "rotation"}},
                   {"sampler": 1, "target": {"node": 6, "path": "rotation"}},
                   {"sampler": 1, "target": {"node": 3, "path": "translation"}}]},
      {"name": "second"}]})");

  // Lays out 3 times, then 12 hand floats, then 12 identity floats: 27 floats, or 108 bytes,
  // matching the three views.
  GlbDocument document() const {
    std::vector<float> data = {0.0f, 0.5f, 1.0f};
    for (const auto& q : hand_turn()) data.insert(data.end(), q.begin(), q.end());
    for (int k = 0; k < 3; ++k) data.insert(data.end(), {0, 0, 0, 1});
    return GlbDocument(tree, floats(data));
  }
};

// The rigged side: arms bones, the left twist pair, the right "TWIST", a weapon bone, a bind-only bone.
struct OutputFixture {
  GlbDocument output = new_glb_document();
  NodeNameTable arms;
  NodeNameTable weapon;
  // Node i of the output is names[i]; every name goes into the arms table except bolt, which goes
  // into the weapon table.
  OutputFixture() {
    const char* names[] = {"hand_L", "arm_lower_L_TWIST", "arm_lower_L_TWIST1", "arm_lower_R_TWIST", "hand_R",
                           "bolt",   "attachHand_L"};
    for (std::uint64_t i = 0; i < 7; ++i) {
      output.json()["nodes"].push_back({{"name", names[i]}});
      (i == 5 ? weapon : arms)[names[i]] = i;
    }
    arms["bolt"] = 4;  // the weapon's bolt must not be driven through the arms table
    // attachHand_L is marked bind-only, so the clip's channel on it must be dropped.
    output.json()["nodes"][6]["extras"] = {{"velmoraGloveBindOnly", true}};
    // A 5-byte buffer, so the merged clip data has to start after padding to 8.
    output.bin = "12345";
  }
};

TEST(ClipMergeTest, RetargetsByNameAndDerivesTheTwistThatTheClipDoesNotCarry) {
  OutputFixture out;
  const GlbDocument clip = ClipFixture().document();
  ASSERT_TRUE(merge_animation_clip(out.output, clip, "idle", out.arms, out.weapon));
  const json& tree = out.output.json();
  // The fixture carries a second animation, "second", which must not be merged.
  ASSERT_EQ(tree["animations"].size(), 1u) << "only the first animation of a clip";
  const json& animation = tree["animations"][0];
  EXPECT_EQ(animation["name"], "idle");
  // Copied: hand_L, arm_lower_R_TWIST, the weapon's bolt, hand_R's translation; attachHand_L is bind-only.
  // Derived after hand_L: its "TWIST" and "TWIST1"; hand_R derives nothing from a translation.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> targets;
  // Collects (output node, sampler) pairs in channel order.
  for (const json& channel : animation["channels"]) targets.push_back({channel["target"]["node"], channel["sampler"]});
  // hand_L (0) keeps sampler 0, and its derived TWIST (1) and TWIST1 (2) follow at once with new
  // samplers 2 and 3; arm_lower_R_TWIST (3), bolt (5, reached through the weapon table) and
  // hand_R's translation (4) all share the clip's sampler 1.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{0, 0}, {1, 2}, {2, 3},
                                                                         {3, 1}, {5, 1}, {4, 1}};
  EXPECT_EQ(targets, expected);
  ASSERT_EQ(animation["samplers"].size(), 4u);
  // The output had no accessors, so the clip's accessor indices come through unshifted.
  EXPECT_EQ(animation["samplers"][0], json::parse(R"({"input": 0, "output": 1})")) << "the output had no accessors";
  // The derived samplers reuse the clip's time accessor and are written as LINEAR.
  EXPECT_EQ(animation["samplers"][2]["input"], 0);
  EXPECT_EQ(animation["samplers"][2]["interpolation"], "LINEAR");

  // Sampler 3 drives TWIST1 (node 2); its keys are read back out of the output's buffer.
  auto twist1 = read_quaternion_accessor(out.output, animation["samplers"][3]["output"].get<std::uint64_t>());
  ASSERT_TRUE(twist1) << twist1.error();
  ASSERT_EQ(twist1->size(), 3u);
  // These match the third key of the weight 1.0 row in the known-answer test.
  EXPECT_NEAR((*twist1)[2][0], 0.5985f, 1e-4);
  EXPECT_NEAR((*twist1)[2][3], -0.8011f, 1e-4);
  EXPECT_EQ(out.output.bin.substr(0, 8), std::string("12345\0\0\0", 8)) << "clip data follows the padded buffer";
}

// A CUBICSPLINE output stores in-tangent, value and out-tangent for each time, so three times need
// nine VEC4 entries, and the twist must be built from the middle ones only.
TEST(ClipMergeTest, CubicSplineHandKeysGiveOneTwistKeyPerTime) {
  ClipFixture fixture;
  fixture.tree["animations"][0]["samplers"][0]["interpolation"] = "CUBICSPLINE";
  fixture.tree["accessors"][1]["count"] = 3;
  std::vector<float> data = {0.0f, 0.5f, 1.0f};
  // Tangent, value, tangent for three times; only the values are hand rotations.
  std::vector<Quaternion> values = hand_turn();
  for (const auto& q : values) {
    // Tangents filled with 9s are not unit rotations, so reading them as hand keys would change
    // the result.
    data.insert(data.end(), {9, 9, 9, 9});
    data.insert(data.end(), q.begin(), q.end());
    data.insert(data.end(), {9, 9, 9, 9});
  }
  // Nine VEC4 keys take 9 × 16 = 144 bytes.
  fixture.tree["bufferViews"][1]["byteLength"] = 144;
  fixture.tree["accessors"][1]["count"] = 9;
  // The identity keys now start after 12 bytes of times and 144 bytes of spline data.
  fixture.tree["bufferViews"][2]["byteOffset"] = 156;
  for (int k = 0; k < 3; ++k) data.insert(data.end(), {0, 0, 0, 1});
  OutputFixture out;
  ASSERT_TRUE(merge_animation_clip(out.output, GlbDocument(fixture.tree, floats(data)), "idle", out.arms, out.weapon));
  const json& samplers = out.output.json()["animations"][0]["samplers"];
  auto twist1 = read_quaternion_accessor(out.output, samplers[3]["output"].get<std::uint64_t>());
  ASSERT_TRUE(twist1);
  ASSERT_EQ(twist1->size(), 3u);
  // Key 1 is the full turn of 2.5 rad: half 1.25 gives sin 0.9490, taken from the value and not
  // from a tangent.
  EXPECT_NEAR((*twist1)[1][0], 0.9490f, 1e-4);
}

// Each case breaks one spot of the clip through a JSON pointer and expects the exact error text,
// with the output left without animations.
TEST(ClipMergeTest, FailuresNameTheirCause) {
  const struct {
    const char* pointer;
    json value;
    const char* error;
  } cases[] = {
      {"/animations", json::array(), "Клип не содержит анимации"},
      {"/animations/0/channels", nullptr, "В GLB отсутствует раздел channels"},
      {"/animations/0/channels", json::parse(R"([{"sampler": 1, "target": {"node": 6, "path": "rotation"}}])"),
       "Клип idle не связан со скелетом"},
      {"/animations/0/channels/0/sampler", 5, "Некорректный индекс GLB"},
      {"/animations/0/samplers/1/output", 3, "Некорректный индекс GLB"},
      {"/animations/0/channels/0/target/node", 99, "У кости нет имени"},
      {"/animations/0/channels/1/target", 4, "Некорректный элемент GLB"},
      {"/animations/0/samplers/0", "x", "Некорректный элемент GLB"},
      {"/accessors/1/type", "VEC3", "Некорректный поворот кости"},
      {"/bufferViews/1/byteOffset", 1000, "Неполный GLB"},
      {"/scenes", nullptr, "В GLB отсутствует раздел nodes"},
  };
  for (const auto& c : cases) {
    ClipFixture fixture;
    // Assigning through a json_pointer replaces the value there, or creates it.
    fixture.tree[json::json_pointer(c.pointer)] = c.value;
    OutputFixture out;
    auto merged = merge_animation_clip(out.output, fixture.document(), "idle", out.arms, out.weapon);
    ASSERT_FALSE(merged) << c.pointer;
    EXPECT_EQ(merged.error(), c.error) << c.pointer;
    // A failed merge adds no animation to the output.
    EXPECT_TRUE(out.output.json()["animations"].empty()) << c.pointer;
  }
}

}  // namespace
}  // namespace velmora::glb
