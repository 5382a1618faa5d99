/*
 * Checks the TypeScript declarations built from the command table. Each record declares its fields
 * with a presence kind, and command_contract_text turns the bound commands, and the records they
 * reach, into one text of interfaces. The small records here cover a flattened member, an enum
 * written by name, a tagged variant, optional and defaulted fields, a map with integer keys and a
 * raw JSON field. The bodies do nothing, since only their types feed the contract. The tests cover
 * one property per presence kind, the full text of a table, the types of plain answers, and the
 * two refusals.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/command_binding.h"
#include "core/command_contract.h"

namespace velmora::contract_test {

using namespace records::declare;
using core::App;
using core::BoundCommand;
using core::Channel;
using core::command_contract_text;
using core::CommandTable;

enum class Finish { matte, gloss };
// The names follow enumerator order and appear in the contract as the "matte" | "gloss" union.
constexpr std::array<std::string_view, 2> text_enum_names(Finish) { return {"matte", "gloss"}; }

struct Placement {
  std::array<float, 3> offset{};
  // The uint32 keys become string keys in the contract, as JSON object keys are text.
  std::map<std::uint32_t, std::string> stickers;
};
inline auto record_declaration(const Placement*) {
  using R = Placement;
  // offset is required and stickers is defaulted, yet the expected text shows both as always
  // present.
  return record<R>("Placement", required("offset", &R::offset), defaulted("stickers", &R::stickers));
}

struct Circle {
  double radius = 0;
};
inline auto record_declaration(const Circle*) {
  return record<Circle>("variant Shape::Circle", required("radius", &Circle::radius));
}
struct Dot {};
inline auto record_declaration(const Dot*) { return record<Dot>("variant Shape::Dot"); }
struct Shape {
  std::variant<Circle, Dot> shape;
};
inline auto record_declaration(const Shape*) {
  // The kind key holds "circle" or "dot" in variant order. The contract joins each tag with its
  // variant record, ShapeCircle or ShapeDot.
  return tagged<Shape>("Shape", "kind", &Shape::shape, {"circle", "dot"});
}

struct Request {
  Placement placement;
  std::string item;
  Finish finish = Finish::matte;
  std::optional<std::string> note;
  std::vector<std::optional<std::int32_t>> seeds;
  Shape shape;
  nlohmann::json extra;
};
inline auto record_declaration(const Request*) {
  using R = Request;
  // flattened makes Request extend Placement rather than hold it. "x-extra" is quoted in the
  // output because it is not a plain identifier.
  return record<R>("Request", flattened(&R::placement), required("item", &R::item), defaulted("finish", &R::finish),
                   optional_omitted("note", &R::note), required("seeds", &R::seeds), required("shape", &R::shape),
                   defaulted("x-extra", &R::extra));
}

struct Report {
  std::string item;
  std::optional<double> wear;
  std::optional<Placement> placement;
};
inline auto record_declaration(const Report*) {
  using R = Report;
  // wear is optional, so it is always written but may be null. placement is optional_omitted, so
  // it is left out when absent.
  return record<R>("Report", required("item", &R::item), optional("wear", &R::wear),
                   optional_omitted("placement", &R::placement));
}

// Another record under a name already taken.
struct OtherPlacement {
  bool flat = false;
};
inline auto record_declaration(const OtherPlacement*) {
  // Takes the interface name already used by Placement, which the refusal test relies on.
  return record<OtherPlacement>("Placement", required("flat", &OtherPlacement::flat));
}

// These bodies are never run; only their parameter and result types shape the contract.
Result<nlohmann::json> paint_item(App&, Request, std::optional<bool>, Channel) { return nullptr; }
Result<std::string> read_item(App&, std::string) { return ""; }
Status write_item(App&, const std::string&, const shell::Call&) { return {}; }
Status place_item(App&, OtherPlacement) { return {}; }

// The answer of a body that returns a record.
BoundCommand item_report() {
  BoundCommand command;
  command.name = "item_report";
  // Only the signature is set, so the command reads no arguments; the contract shows
  // Record<string, never> as its args and Report as its answer.
  command.signature = core::contract::signature_of<Result<Report>>();
  return command;
}

// One property per presence kind, as the page writes it (read by the back end) and reads it.
TEST(CommandContractTest, PresenceKindsDecideAbsenceAndNull) {
  using records::Presence;
  using records::typescript::Direction;
  struct Case {
    Presence presence;
    const char* read;
    const char* written;
  };
  // A defaulted key, for example, may be left out by the page when it writes, but is always there
  // when the page reads it.
  const Case cases[] = {
      {Presence::required, "key: string", "key: string"},
      {Presence::optional, "key?: string | null", "key: string | null"},
      {Presence::optional_omitted, "key?: string | null", "key?: string"},
      {Presence::defaulted, "key?: string", "key: string"},
      {Presence::optional_defaulted, "key?: string | null", "key: string | null"},
      {Presence::optional_defaulted_omitted, "key?: string | null", "key?: string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::typescript::property("key", c.presence, "string", Direction::read), c.read);
    EXPECT_EQ(records::typescript::property("key", c.presence, "string", Direction::written), c.written);
  }
}

TEST(CommandContractTest, CommandsAndTheirRecordsAreDeclared) {
  CommandTable table;
  table.add(core::bind<&read_item>("read_item", core::CommandMode::Async, core::arg<std::string>("key")));
  table.add(core::bind<&paint_item>("paint_item", core::CommandMode::Async, core::arg<Request>("request"),
                                    core::arg<std::optional<bool>>("english"), core::channel("progress")));
  table.add(core::bind<&write_item>("write_item", core::CommandMode::Async, core::window(), core::whole_call()));
  table.add(item_report());
  auto text = command_contract_text(table.commands());
  ASSERT_TRUE(text) << text.error();
  // The page's own types first, then the records by name, then the commands by name. Placement is
  // also part of an answer, so it is declared as written (its defaulted map always there).
  const std::string::size_type records = text->find("export interface Placement");
  ASSERT_NE(records, std::string::npos) << *text;
  EXPECT_EQ(text->substr(records), R"(export interface Placement {
  offset: [number, number, number];
  stickers: { [key: string]: string };
}

export interface Report {
  item: string;
  wear: number | null;
  placement?: Placement;
}

export interface Request extends Placement {
  item: string;
  finish?: "matte" | "gloss";
  note?: string | null;
  seeds: (number | null)[];
  shape: Shape;
  "x-extra"?: unknown;
}

export type Shape =
  | ({ kind: "circle" } & ShapeCircle)
  | ({ kind: "dot" } & ShapeDot);

export interface ShapeCircle {
  radius: number;
}

export interface ShapeDot {}

export interface Commands {
  "item_report": {
    args: Record<string, never>;
    answer: Report;
  };
  "paint_item": {
    args: { request: Request; english?: boolean | null; progress: ChannelReference };
    answer: unknown;
  };
  "read_item": {
    args: { key: string };
    answer: ArrayBuffer;
  };
  "write_item": {
    args: RawArguments;
    answer: null;
  };
}
)");
}

// A body's plain values are typed as the page reads them; plain text alone is raw bytes.
TEST(CommandContractTest, ValueAnswersAreTyped) {
  using core::contract::answer_type;
  records::typescript::Declarations types;
  EXPECT_EQ(answer_type<Result<bool>>(types), "boolean");
  EXPECT_EQ(answer_type<Result<std::uint64_t>>(types), "number");
  EXPECT_EQ(answer_type<Result<std::optional<std::string>>>(types), "string | null");
  EXPECT_EQ(answer_type<Result<std::vector<std::uint32_t>>>(types), "number[]");
  EXPECT_EQ(answer_type<Result<std::vector<std::string>>>(types), "string[]");
  EXPECT_EQ(answer_type<Result<std::vector<Report>>>(types), "Report[]");
  EXPECT_EQ(answer_type<Result<std::optional<Report>>>(types), "Report | null");
  // A plain string answer is raw bytes, while an optional string is JSON text and reads as string
  // | null.
  EXPECT_EQ(answer_type<Result<std::string>>(types), "ArrayBuffer");
  EXPECT_EQ(answer_type<Result<nlohmann::json>>(types), "unknown");
}

TEST(CommandContractTest, AnAmbiguousOrUntypedTableIsRefused) {
  CommandTable clash;
  clash.add(core::bind<&paint_item>("paint_item", core::CommandMode::Async, core::arg<Request>("request"),
                                    core::arg<std::optional<bool>>("english"), core::channel("progress")));
  clash.add(core::bind<&place_item>("place_item", core::CommandMode::Sync, core::arg<OtherPlacement>("placement")));
  // Both records would become interface Placement, so the whole contract is refused rather than
  // keeping one of them.
  auto text = command_contract_text(clash.commands());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "two different records share the interface name Placement");

  CommandTable untyped;
  // A command filled in by hand has no signature, so its arguments and answer cannot be typed.
  BoundCommand by_hand;
  by_hand.name = "by_hand";
  untyped.add(by_hand);
  text = command_contract_text(untyped.commands());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "command `by_hand` was not bound with bind<>");
}

}  // namespace velmora::contract_test
