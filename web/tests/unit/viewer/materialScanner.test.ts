// The character scanner must give exactly what the plain line-by-line reader gives: same names,
// same value texts, same order.
import { describe, expect, it } from "vitest";
import { MATERIAL_TEXT_LIMIT, readMaterialParameters } from "../../../src/viewer/finish/materialParameters";
import { PatternRandom } from "../../../src/viewer/finish/patternRandom";
import { referenceMaterialParameters } from "./referenceMaterialReader";

const block = (name: string, ...lines: string[]) => `\t{\n\t\tm_strName = "${name}"\n${lines.map((line) => `\t\t${line}\n`).join("")}\t}\n`;

const TRICKY: [string, string][] = [
  ["empty", ""],
  ["only line breaks", "\n\r\n\n"],
  ["comments and trailing text", '// "a" "b"\n"a" "1" // "b" "2"\n# "c" "3"\n"d" "4" "e"'],
  ["quotes", '"a""1"\n"b" "\n"c" "x"y"\n""  ""\n"q" ""\n"\n"\n"open" "no close'],
  ["odd white space", '\t \t"a"\t"1"\n\u00a0"b" "2"\n"c"\u00a0"3"\n"d" \t "4"\t\t'],
  ["CRLF, lone CR and a CR inside", '"a" "1"\r\n"b" "2"\r\r\n"c" "3\r4"\n"d" "5"\r'],
  ["truncated lines", '"a" "1\n"b"\n"c" \nm_strName = "x\nm_strName =\nm_strName\n"d" "2"'],
  [
    "block value kinds",
    block("tex", 'm_strTextureRuntimeResourcePath = resource_name:"a/b.vtex"', 'm_strTextureRuntimeResourcePath = "second.vtex"') +
      block("col", "m_cValueColor4 = [ 255, 128, 0, 255 ]", "m_cValueColor4 = [ 0, 0, 0 ]") +
      block("col2", "m_cValueColor4 = [ 1 2 ]") +
      block("col3", "m_cValueColor4 = [1,\u00a02,3, x]") +
      block("col4", "m_cValueColor4 = (1, 2, 3)") +
      block("flag", "m_bValueBoolean = true  ", "m_bValueBoolean = maybe") +
      block("int", "m_nValueIntX = 007", "m_nValueIntX = -0", "m_nValueIntX = 1.5") +
      block("big", `m_nValueIntX = ${"9".repeat(40)}`) +
      block("empty") +
      block("texture wins", "m_flValueFloatX = 1", 'm_strTextureRuntimeResourcePath = "t.vtex"', "m_bValueBoolean = true"),
  ],
  [
    "float spellings",
    block(
      "f",
      "m_flValueFloatX = 0.5",
      "m_flValueFloatY=-.25",
      "m_flValueFloatZ = +3.",
      "m_flValueFloatW = 1e3",
      "m_flValueFloatX = 0x1F",
      "m_flValueFloatY = Infinity",
      "m_flValueFloatZ = 1e400",
      `m_flValueFloatW = ${"1".repeat(301)}`,
      `m_flValueFloatX = ${"1".repeat(320)}.5`,
      "m_flValueFloatY = -",
      "m_flValueFloatZ = .",
      "m_flValueFloatW = 1.2.3",
      "m_flValueFloatX = \u00a07\u2028",
      "m_flValueFloatY = 8\v\f",
      "m_flValueFloat X = 9",
      "m_flValueFloatXY = 9",
      "m_flValueFloatconstructor = 9",
      "m_flValueFloat__proto__ = 9",
    ),
  ],
  [
    "float limits",
    block("r", "m_flValueFloatX_Min = 0.1", "m_flValueFloatX_Max = 0.9", "m_flValueFloatY_Min=0.2", "m_flValueFloatY_Max = x", "m_flValueFloatZ_Min = 1", "m_flValueFloatX_Mid = 1", "m_flValueFloatX_Minimum = 1", "m_flValueFloatY_Ma = 1") +
      block("only limits", "m_flValueFloatY_Max = 4"),
  ],
  [
    "blocks and key/value lines meet",
    '"g" "kv"\n' + block("g", "m_flValueFloatX = 1") + '"g" "later kv"\n"h" "1"\n' + block("h", "m_bValueBoolean = false") + block("g", "m_flValueFloatY = 2"),
  ],
  [
    "block edges",
    '\tm_strName = "a"\n\t\tm_flValueFloatX = 1\n\tm_strName = "b"\n\t\tm_flValueFloatX = 2\n\t\t}\n\t\tm_flValueFloatX = 3\n  m_strName  =  "c"  trailing\nm_strNameX = "d"\n\tm_flValueFloatX = 4\nm_strName = bare\n\tm_flValueFloatX = 5\nm_strName = "e"\n\t\t"kv" "inside"\n\t\tm_flValueFloatX = 6',
  ],
];

describe("material text scanner", () => {
  it.each(TRICKY)("reads %s as the line reader does", (_name, text) => {
    expect([...readMaterialParameters(text)]).toEqual([...referenceMaterialParameters(text)]);
  });

  it("reads generated texts as the line reader does", () => {
    const pieces = [
      '"a" "1"',
      '\t"b"\t"[1 2 3]"',
      '"a" "2"',
      "\t{",
      "\t}",
      "}",
      '\tm_strName = "a"',
      '\tm_strName = "v"',
      "\t\tm_flValueFloatX = 0.5",
      "\t\tm_flValueFloatY = -2",
      "\t\tm_flValueFloatX_Min = 1",
      "\t\tm_flValueFloatY_Max = 3e2",
      "\t\tm_cValueColor4 = [ 10, 20, 30, 255 ]",
      "\t\tm_bValueBoolean = true",
      "\t\tm_nValueIntX = 12",
      '\t\tm_strTextureRuntimeResourcePath = resource_name:"p/t.vtex"',
      '"',
      "m_",
      " ",
      "\u00a0",
      "\r",
      "",
    ];
    const random = new PatternRandom(11);
    const pick = () => pieces[Math.floor(random.next() * pieces.length)];
    for (let round = 0; round < 300; round++) {
      const lines: string[] = [];
      for (let i = 0; i < 40; i++) lines.push(random.next() < 0.15 ? pick() + pick() : pick());
      const text = lines.join(random.next() < 0.5 ? "\n" : "\r\n");
      expect([...readMaterialParameters(text)], text).toEqual([...referenceMaterialParameters(text)]);
    }
  });

  it("reads a text exactly at the size cap as the line reader does", () => {
    const units: string[] = [];
    for (let i = 0, size = 0; size < MATERIAL_TEXT_LIMIT; i++) {
      const unit = block(`v${i}`, "m_flValueFloatX = 1.5", "m_flValueFloatY = -2.25") + `"k${i % 97}" "3"\n`;
      units.push(unit);
      size += unit.length;
    }
    // Cut inside the last block, then pad with line breaks up to the cap.
    const text = units.join("").slice(0, MATERIAL_TEXT_LIMIT - 20).padEnd(MATERIAL_TEXT_LIMIT, "\n");
    const read = readMaterialParameters(text);
    expect(read.size).toBeGreaterThan(90_000);
    // Compared as one text: a deep comparison of this many entries is slow.
    expect(JSON.stringify([...read]) === JSON.stringify([...referenceMaterialParameters(text)])).toBe(true);
  }, 30_000);
});
