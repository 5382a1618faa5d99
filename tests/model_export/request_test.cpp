// The export request as the front-end sends it: defaults, refusals and the profile's written name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/ipc_requests.h"
#include "records/json.h"

namespace velmora::records {
namespace {

// Reads the request and prints it on one line: format, en or ru, project or -, profile, cinema
// version or (none), then each file in brackets with its flags. Unparsable input gives "bad test
// input", which no expected result uses.
std::string outcome(std::string_view input) {
  auto value = parse_json(input);
  if (!value) return "bad test input";
  auto request = read_value<ExportRequest>(*value);
  if (!request) return request.error();
  // The name arrays are indexed by each enum's integer value, so their order must follow the
  // enum's.
  std::string read =
      std::string(text_enum_names(request->format)[static_cast<int>(request->format)]) + " " +
      (request->english ? "en" : "ru") + " " + (request->cinema_project ? "project" : "-") + " " +
      std::string(text_enum_names(request->material_profile)[static_cast<int>(request->material_profile)]) + " " +
      request->cinema_version.value_or("(none)");
  for (const auto& file : request->files)
    read += " [" + file.name + (file.combined ? " combined" : "") + (file.animated ? " animated" : "") + "]";
  return read;
}

// Missing english, cinemaProject and materialProfile read as ru, - and cinema4d-standard.
// cinemaVersion may be absent or null but not a number, unknown keys are ignored at both levels,
// format names are case-sensitive, and an enum may also come as a one-key object with a null
// value.
TEST(ExportRequestReader, EdgeCases) {
  const struct {
    const char* input;
    std::string result;
  } cases[] = {
      {R"({"name":"n","format":"fbx","files":[{"name":"a"}]})", "fbx ru - cinema4d-standard (none) [a]"},
      {R"({"name":"n","format":"dae","cinemaVersion":null,"files":[{"name":"a"}]})",
       "dae ru - cinema4d-standard (none) [a]"},
      {R"({"name":"n","format":"dae","cinemaVersion":2024,"files":[]})",
       "invalid type: integer `2024`, expected a string"},
      {R"({"name":"n","format":"glb","extra":1,"files":[{"name":"a","combined":true,"x":[1]}]})",
       "glb ru - cinema4d-standard (none) [a combined]"},
      {R"({"name":"n","format":"GLTF","files":[]})",
       "unknown variant `GLTF`, expected one of `glb`, `gltf`, `fbx`, `dae`"},
      {R"({"name":"n","format":"glb","files":[]})", "glb ru - cinema4d-standard (none)"},
      {R"({"name":"n","format":"fbx","cinemaProject":true,"materialProfile":"blender","english":true,
           "files":[{"name":"a","animated":true}]})",
       "fbx en project blender (none) [a animated]"},
      {R"({"name":"n","format":{"dae":null},"materialProfile":{"3dsmax-corona":null},"files":[]})",
       "dae ru - 3dsmax-corona (none)"},
      {R"("n")", "invalid type: string \"n\", expected struct ExportRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.result) << c.input;
}

TEST(ExportRequestReader, DuplicateKeyIsRefusedInText) {
  // read_text refuses a key that is repeated in the raw text.
  auto request = read_text<ExportRequest>(R"({"name":"n","name":"m","format":"glb","files":[]})");
  ASSERT_FALSE(request);
  // Only the first 24 characters of the message are checked.
  EXPECT_EQ(request.error().substr(0, 24), "duplicate field `name` a");
}

TEST(ExportRequestReader, ProfileNamesAsWritten) {
  const char* names[] = {"cinema4d-standard", "cinema4d-octane", "cinema4d-redshift", "blender",
                         "3dsmax-vray",       "3dsmax-corona",   "unreal-engine-5"};
  // ExportTarget values 0 to 6 map to these names in this order.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(export_target_to_value(static_cast<ExportTarget>(i)), nlohmann::json(names[i]));
}

}  // namespace
}  // namespace velmora::records
