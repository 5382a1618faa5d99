// Record headers must stay light: this file sees only them, never the full nlohmann header, and
// still reads records through the operations their .cpp files emit.
#include <gtest/gtest.h>

#include "records/ipc_requests.h"
#include "records/plan_entry.h"

#ifdef INCLUDE_NLOHMANN_JSON_HPP_
#error "a record header pulled in <nlohmann/json.hpp>; include <nlohmann/json_fwd.hpp> instead"
#endif

namespace velmora::records {
namespace {

TEST(RecordHeaders, ReadAndWriteWithoutTheFullJsonHeader) {
  auto request = read_text<FileRequest>(R"(["scene.glb", true])");
  ASSERT_TRUE(request) << request.error();
  EXPECT_TRUE(request->combined);
  EXPECT_FALSE(request->animated);
  EXPECT_EQ(*write_text(*request), R"({"name":"scene.glb","combined":true,"animated":false})");
}

}  // namespace
}  // namespace velmora::records
