/*
 * Reads one text into each of three request records. It checks the field names, that an unknown
 * key such as paintIndex is skipped, and that a null list and a wrongly cased format name are
 * refused.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "records/ipc_requests.h"
#include "records/plan_entry.h"
#include "records/record_io.h"
using namespace velmora::records;
TEST(Smoke, Basic) {
  auto r = read_text<LocalModelRequest>(R"({"definitionIndex": 7})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->definition_index, 7u);
  auto e = read_text<LocalModelRequest>(R"({"paintIndex": 3})");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "missing field `definitionIndex` at line 1 column 17");
  auto p = read_text<PlanExportRequest>(R"({"kind":"agent","propId":"agent-4613","clipIds":null})");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "invalid type: null, expected a sequence at line 1 column 53");
  auto x = read_text<ExportRequest>(R"({"name":"a","format":"GLB","files":[]})");
  // Format names match only in lower case, and the column points at the closing quote of "GLB".
  EXPECT_EQ(x.error(), "unknown variant `GLB`, expected one of `glb`, `gltf`, `fbx`, `dae` at line 1 column 26");
}
