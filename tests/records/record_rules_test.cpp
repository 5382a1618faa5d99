// Object and array forms, presence kinds, flattened parts and writing, on small fixture records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "records/record_io.h"

namespace velmora::records {

struct Settings {
  std::uint32_t limit = 0;
  std::optional<std::string> folder;  // left out when absent
  std::string mode = "manual";        // defaulted to "auto" by the declaration
  std::optional<std::string> note;    // written as null when absent
  float scale = 1.0f;                 // defaulted to its initializer
};
// The declaration fixes both the object keys and the array positions: limit, folder, mode, note,
// scale. In the array form only the final defaulted scale may be left off, so four elements read
// and three fail.
inline auto record_declaration(const Settings*) {
  using namespace declare;
  using R = Settings;
  return record<R>("Settings", required("limit", &R::limit), optional_omitted("folder", &R::folder),
                   defaulted("mode", &R::mode, "auto"), optional("note", &R::note), defaulted("scale", &R::scale));
}

struct Clips {
  std::string idle;
  std::optional<std::string> draw;
};
// In the array form Clips takes exactly two elements, and a one-element legacy array is a length
// error.
inline auto record_declaration(const Clips*) {
  using namespace declare;
  return record<Clips>("Clips", required("idle", &Clips::idle), optional("draw", &Clips::draw));
}

// Own fields plus clip keys at the same level.
struct Weapon {
  std::string weapon;
  std::optional<Clips> legacy;
  Clips clips;
  std::array<float, 3> camera{};
  float fov = 0;
};
// flattened(&R::clips) makes the idle and draw keys of Clips sit in Weapon's own object. An array
// is rejected for Weapon outright, with a type error rather than a length error.
inline auto record_declaration(const Weapon*) {
  using namespace declare;
  using R = Weapon;
  return record<R>("Weapon", required("weapon", &R::weapon), optional("legacy", &R::legacy), flattened(&R::clips),
                   required("camera", &R::camera), required("fov", &R::fov));
}

namespace {

template <class T>
std::string rule_text_outcome(std::string_view input) {
  auto r = read_text<T>(input);
  return r ? "ok" : r.error();
}

template <class T>
std::string rule_value_outcome(std::string_view input) {
  auto v = parse_json(input);
  if (!v) return "bad test input: " + v.error();
  auto r = read_value<T>(*v);
  return r ? "ok" : r.error();
}

struct Case {
  std::string input;
  std::string text_error;
  std::string value_error;  // empty: the text error without its position
};

// Runs each case through both readers. The value reader's expected text defaults to the text error
// cut at " at line ". When that phrase is absent, rfind gives npos and substr keeps the whole
// text, so "ok" stays "ok".
template <class T>
void check_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(rule_text_outcome<T>(c.input), c.text_error) << c.input;
    std::string expected = c.value_error;
    if (expected.empty()) expected = c.text_error.substr(0, c.text_error.rfind(" at line "));
    EXPECT_EQ(rule_value_outcome<T>(c.input), expected) << c.input;
  }
}

TEST(RecordRules, ObjectAndArrayForms) {
  // Unknown keys are skipped however deeply they nest. A defaulted mode still rejects null, since
  // only the optional fields take null. A sixth array element is trailing text for the text reader
  // but a length error for the value reader.
  check_cases<Settings>({
      {R"({"limit":1})", "ok", ""},
      {R"({"limit":1,"x":{"deep":[null,{"y":[]}]},"z":"q"})", "ok", ""},
      {R"({"limit":1,"x":[1,}])", "expected value at line 1 column 19",
       "bad test input: expected value at line 1 column 19"},
      {R"({})", "missing field `limit` at line 1 column 2", ""},
      {R"({"note":null,"limit":1,"note":"a"})", "duplicate field `note` at line 1 column 29",
       "ok"},  // an in-memory object cannot hold a key twice
      {R"({"limit":1,"mode":null})", "invalid type: null, expected a string at line 1 column 22", ""},
      {R"({"limit":1,"note":null,"folder":null})", "ok", ""},
      {R"([1,"f","m",null,2])", "ok", ""},
      {R"([1,"f","m",null])", "ok", ""},
      {R"([1,"f","m"])", "invalid length 3, expected struct Settings with 5 elements at line 1 column 11", ""},
      {R"([1])", "invalid length 1, expected struct Settings with 5 elements at line 1 column 3", ""},
      {R"([])", "invalid length 0, expected struct Settings with 5 elements at line 1 column 2", ""},
      {R"([1,"f","m",null,2,3])", "trailing characters at line 1 column 19",
       "invalid length 6, expected fewer elements in array"},
      {R"([1,"f","m",null,2,])", "trailing comma at line 1 column 19",
       "bad test input: trailing comma at line 1 column 19"},
      {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3", ""},
      {R"(null)", "invalid type: null, expected struct Settings at line 1 column 4", ""},
      {R"({"limit":1} x)", "trailing characters at line 1 column 13",
       "bad test input: trailing characters at line 1 column 13"},
  });
}

// mode takes the declared default "auto", not its initializer "manual". scale keeps its
// initializer 1.0, and both optionals stay empty. A short array and the value reader apply the
// same defaults.
TEST(RecordRules, AbsentFieldsTakeTheirPresenceKind) {
  auto s = read_text<Settings>(R"({"limit":3})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->mode, "auto");
  EXPECT_EQ(s->scale, 1.0f);
  EXPECT_FALSE(s->folder);
  EXPECT_FALSE(s->note);
  auto short_array = read_text<Settings>(R"([3,null,"m",null])");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->scale, 1.0f);
  auto from_value = read_value<Settings>(nlohmann::json::parse(R"({"limit":3,"scale":2})"));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(from_value->mode, "auto");
  EXPECT_EQ(from_value->scale, 2.0f);
}

TEST(RecordRules, WritingKeepsDeclarationOrderAndTheValueSortsKeys) {
  // The text form follows declaration order and writes 0.1f as 0.1. The value form sorts keys and
  // shows the widened double. Once folder is reset it is left out, while note is still written as
  // null.
  Settings s{7, "/data", "auto", std::nullopt, 0.1f};
  EXPECT_EQ(*write_text(s), R"({"limit":7,"folder":"/data","mode":"auto","note":null,"scale":0.1})");
  EXPECT_EQ(write_json(*to_value(s)),
            R"({"folder":"/data","limit":7,"mode":"auto","note":null,"scale":0.10000000149011612})");
  s.folder.reset();
  EXPECT_EQ(*write_text(s), R"({"limit":7,"mode":"auto","note":null,"scale":0.1})");
  // append_text writes after what the buffer already holds, so the leading "[" stays in place.
  std::string buffer = "[";
  ASSERT_TRUE(append_text(buffer, s));
  EXPECT_EQ(buffer, R"([{"limit":7,"mode":"auto","note":null,"scale":0.1})");
}

TEST(RecordRules, WrittenRecordsReadBackEqual) {
  // Uses the largest u32, a string with multi-byte UTF-8, a quote and a newline that need
  // escaping, and a small negative float. Reading back therefore checks both string escaping and
  // float precision in each form.
  Settings s{4294967295u, "caf\xc3\xa9 \"q\"\n", "x", "n", -3.5e-7f};
  auto text = write_text(s);
  auto back = read_text<Settings>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->limit, s.limit);
  EXPECT_EQ(back->folder, s.folder);
  EXPECT_EQ(back->mode, s.mode);
  EXPECT_EQ(back->note, s.note);
  EXPECT_EQ(back->scale, s.scale);
  auto via_value = read_value<Settings>(*to_value(s));
  ASSERT_TRUE(via_value);
  EXPECT_EQ(via_value->scale, s.scale);
}

// Such text (a file path from the system, say) would write a document no reader accepts.
TEST(RecordRules, WritingTextThatIsNotUtf8Fails) {
  // Each of these byte strings is malformed UTF-8. Writing fails with the same message whether the
  // text sits in a Settings member or in a map key. The well-formed multi-byte text in fine still
  // writes.
  const std::string bad_texts[] = {"/tmp/\xff", "\xc3", "\xed\xa0\x80", "ok\xc0\xaf"};
  for (const auto& bad : bad_texts) {
    Settings s{1, bad, "auto", std::nullopt, 1.0f};
    auto text = write_text(s);
    ASSERT_FALSE(text) << bad;
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
    std::string buffer;
    EXPECT_FALSE(append_text(buffer, std::map<std::string, int>{{bad, 1}}));
  }
  Settings fine{1, "caf\xc3\xa9 \xf0\x9f\x98\x80", "auto", std::nullopt, 1.0f};
  EXPECT_TRUE(write_text(fine));
}

// NaN becomes null in both the text and the value. Reading that text back then fails at the null
// for the f32 scale, so such a record cannot make a round trip.
TEST(RecordRules, NonFiniteFloatIsWrittenAsNullAndDoesNotReadBack) {
  Settings s{1, std::nullopt, "auto", std::nullopt, std::numeric_limits<float>::quiet_NaN()};
  auto text = *write_text(s);
  EXPECT_EQ(text, R"({"limit":1,"mode":"auto","note":null,"scale":null})");
  EXPECT_TRUE(to_value(s)->at("scale").is_null());
  auto back = read_text<Settings>(text);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "invalid type: null, expected f32 at line 1 column 49");
}

// Keys come in any order, and Weapon's own keys interleave with those of Clips, while the unknown
// extra is skipped. Writing places the flattened keys where clips sits in the declaration, and
// writes the absent legacy as null. In the cases below, a duplicate weapon fails in text at the
// second key, but the parsed value holds weapon once and so fails later on the missing camera.
TEST(RecordRules, FlattenedPartTakesTheOtherKeys) {
  const char* full = R"({"idle":"i.vnmclip_c","weapon":"w","camera":[0,0,1],"extra":5,"fov":62,"draw":null})";
  auto w = read_text<Weapon>(full);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->clips.idle, "i.vnmclip_c");
  EXPECT_FALSE(w->clips.draw);
  EXPECT_EQ(w->camera[2], 1.0f);
  EXPECT_EQ(*write_text(*w),
            R"({"weapon":"w","legacy":null,"idle":"i.vnmclip_c","draw":null,"camera":[0.0,0.0,1.0],"fov":62.0})");
  auto again = read_text<Weapon>(*write_text(*w));
  ASSERT_TRUE(again) << again.error();

  // Errors inside the flattened part are found after the closing brace and reported there.
  check_cases<Weapon>({
      {full, "ok", ""},
      {R"({"weapon":"w","camera":[0,0,1],"fov":1})", "missing field `idle` at line 1 column 39", ""},
      {R"({"idle":"i","camera":[0,0,1],"fov":1})", "missing field `weapon` at line 1 column 37", ""},
      {R"({"idle":5,"weapon":"w","camera":[0,0,1],"fov":1})",
       "invalid type: integer `5`, expected a string at line 1 column 48", ""},
      {R"({"idle":"a","idle":"b","weapon":"w","camera":[0,0,1],"fov":1})", "duplicate field `idle` at line 1 column 61",
       "ok"},
      {R"({"weapon":"w","weapon":"v"})", "duplicate field `weapon` at line 1 column 22", "missing field `camera`"},
      {R"({"weapon":"w","idle":"i","camera":[0,0],"fov":1})",
       "invalid length 2, expected an array of length 3 at line 1 column 39", ""},
      {R"({"weapon":"w","idle":"i","camera":[0,0,0],"fov":1,"legacy":["a",null]})", "ok", ""},
      {R"({"weapon":"w","idle":"i","camera":[0,0,0],"fov":1,"legacy":["a"]})",
       "invalid length 1, expected struct Clips with 2 elements at line 1 column 64", ""},
      {R"(["w",null,[0,0,0],1])", "invalid type: sequence, expected struct Weapon at line 1 column 1", ""},
  });
}

}  // namespace
}  // namespace velmora::records
