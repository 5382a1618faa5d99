// The plain line-by-line material reader that the character scanner replaced: slices every line
// and converts every number. Kept only as the reference the scanner's results are compared with.
import { MATERIAL_TEXT_LIMIT, type MaterialParameters } from "../../../src/viewer/finish/materialParameters";

const isBlank = (code: number) => code === 32 || code === 9;

interface Line {
  text: string;
  start: number;
  end: number;
}

function skipBlanks(text: string, at: number, end: number): number {
  while (at < end && isBlank(text.charCodeAt(at))) at++;
  return at;
}

/** A quoted text at `at` (no quotes or line breaks inside) → [content, index after it]. */
function quoted(text: string, at: number, end: number): [string, number] | null {
  if (at >= end || text[at] !== '"') return null;
  const close = text.indexOf('"', at + 1);
  if (close < 0 || close >= end) return null;
  return [text.slice(at + 1, close), close + 1];
}

/** Pass 1: `"name" "value"` lines. */
function readKeyValueLine(line: Line, into: MaterialParameters): void {
  const { text, end } = line;
  const name = quoted(text, skipBlanks(text, line.start, end), end);
  if (!name) return;
  const gap = skipBlanks(text, name[1], end);
  if (gap === name[1]) return;
  const value = quoted(text, gap, end);
  if (value) into.set(name[0], value[0]);
}

/** `key` then optional blanks, "=", optional blanks at the line's first text → index after "=". */
function assignment(line: Line, key: string): number | null {
  const { text, end } = line;
  const at = skipBlanks(text, line.start, end);
  if (!text.startsWith(key, at)) return null;
  const eq = skipBlanks(text, at + key.length, end);
  if (text[eq] !== "=") return null;
  return skipBlanks(text, eq + 1, end);
}

function restOfLine(line: Line, from: number): string {
  return line.text.slice(from, line.end).trim();
}

function finiteNumber(token: string): number | null {
  if (token === "") return null;
  const value = Number(token);
  return Number.isFinite(value) ? value : null;
}

const FLOAT_KEY = "m_flValueFloat";

interface Block {
  name: string;
  texture: string | null;
  color: number[] | null;
  floats: string[];
  ranges: [string, string][];
  flag: string | null;
  integer: string | null;
}

const SUFFIX_KIND: Record<string, "component" | "range"> = {
  X: "component",
  Y: "component",
  Z: "component",
  W: "component",
  X_Min: "range",
  X_Max: "range",
  Y_Min: "range",
  Y_Max: "range",
};

/** A float line: `m_flValueFloat` + suffix, "=", a number. */
function readFloatLine(line: Line, at: number, block: Block): void {
  const { text, end } = line;
  let stop = at;
  while (stop < end && text.charCodeAt(stop) !== 61 && !isBlank(text.charCodeAt(stop))) stop++;
  const suffix = text.slice(at, stop);
  const kind = Object.hasOwn(SUFFIX_KIND, suffix) ? SUFFIX_KIND[suffix] : undefined;
  if (!kind) return;
  const eq = skipBlanks(text, stop, end);
  if (text.charCodeAt(eq) !== 61) return;
  // The number's own text is kept: readers convert it again, and re-formatting costs time.
  const token = text.slice(eq + 1, end).trim();
  if (finiteNumber(token) === null) return;
  if (kind === "range") block.ranges.push([suffix, token]);
  else block.floats.push(token);
}

function readBlockLine(line: Line, block: Block): void {
  const first = skipBlanks(line.text, line.start, line.end);
  // Dispatch on the letter after "m_" so each line is matched against one key at most.
  switch (line.text.charCodeAt(first + 2)) {
    case 115: {
      // s
      const path = assignment(line, "m_strTextureRuntimeResourcePath");
      if (path === null) return;
      let at = path;
      if (line.text.startsWith("resource_name:", at)) at += "resource_name:".length;
      const value = quoted(line.text, at, line.end);
      if (value && block.texture === null) block.texture = value[0];
      return;
    }
    case 99: {
      // c
      const color = assignment(line, "m_cValueColor4");
      if (color === null || block.color !== null) return;
      const rest = restOfLine(line, color);
      if (!rest.startsWith("[")) return;
      const close = rest.indexOf("]");
      const inner = rest.slice(1, close < 0 ? rest.length : close);
      const parts = inner.split(/[\s,]+/).filter((part) => part !== "").map(finiteNumber);
      if (parts.length >= 3 && parts.slice(0, 3).every((part) => part !== null)) block.color = parts.slice(0, 3) as number[];
      return;
    }
    case 102: {
      // f
      if (line.text.startsWith(FLOAT_KEY, first)) readFloatLine(line, first + FLOAT_KEY.length, block);
      return;
    }
    case 98: {
      // b
      const flag = assignment(line, "m_bValueBoolean");
      if (flag === null) return;
      const rest = restOfLine(line, flag);
      if (rest === "true" || rest === "false") block.flag = rest === "true" ? "1" : "0";
      return;
    }
    case 110: {
      // n
      const integer = assignment(line, "m_nValueIntX");
      if (integer === null) return;
      const rest = restOfLine(line, integer);
      if (/^-?\d+$/.test(rest)) block.integer = String(Number.parseInt(rest, 10));
      return;
    }
  }
}

const formatNumber = (value: number) => String(value);

function closeBlock(block: Block, into: MaterialParameters): void {
  const { name } = block;
  if (block.texture !== null) into.set(name, block.texture);
  else if (block.color !== null) into.set(name, `[${block.color.map((c) => formatNumber(c / 255)).join(" ")}]`);
  else if (block.floats.length > 0 || block.ranges.length > 0) {
    if (block.floats.length === 1) into.set(name, block.floats[0]);
    else if (block.floats.length > 1) into.set(name, `[${block.floats.join(" ")}]`);
    for (const [suffix, value] of block.ranges) into.set(`${name}_${suffix}`, value);
  } else if (block.flag !== null) into.set(name, block.flag);
  else if (block.integer !== null) into.set(name, block.integer);
}

const QUOTE = 34;
const LETTER_M = 109;
const CLOSE_BRACE = 125;

/**
 * One forward scan over the lines doing both passes: `"name" "value"` lines (pass 1) and
 * `m_strName = "word"` blocks up to the next line starting with "}" (pass 2, which wins).
 */
function scan(text: string, keyValues: MaterialParameters, blocks: MaterialParameters): void {
  // One block record, reset for each block: a large text has tens of thousands of them.
  const block: Block = { name: "", texture: null, color: null, floats: [], ranges: [], flag: null, integer: null };
  let open = false;
  const line: Line = { text, start: 0, end: 0 };
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    line.start = start;
    line.end = end > start && text.charCodeAt(end - 1) === 13 ? end - 1 : end;
    const first = skipBlanks(text, start, line.end);
    const code = text.charCodeAt(first);
    if (code === QUOTE) readKeyValueLine(line, keyValues);
    else if (code === LETTER_M) {
      const nameAt = assignment(line, "m_strName");
      if (nameAt !== null) {
        const name = quoted(text, nameAt, line.end);
        if (open) closeBlock(block, blocks);
        open = name !== null;
        if (name) resetBlock(block, name[0]);
      } else if (open) readBlockLine(line, block);
    } else if (code === CLOSE_BRACE && open) {
      closeBlock(block, blocks);
      open = false;
    }
    start = end + 1;
  }
  if (open) closeBlock(block, blocks);
}

function resetBlock(block: Block, name: string): void {
  block.name = name;
  block.texture = null;
  block.color = null;
  block.floats.length = 0;
  block.ranges.length = 0;
  block.flag = null;
  block.integer = null;
}

/** Name → text value of every parameter the material text defines; a later one wins. */
export function referenceMaterialParameters(text: string | null | undefined): MaterialParameters {
  const parameters: MaterialParameters = new Map();
  if (!text || text.length > MATERIAL_TEXT_LIMIT) return parameters;
  const blocks: MaterialParameters = new Map();
  scan(text, parameters, blocks);
  // Block values win; merge the smaller map into the larger one.
  if (blocks.size > parameters.size) {
    for (const [name, value] of parameters) if (!blocks.has(name)) blocks.set(name, value);
    return blocks;
  }
  for (const [name, value] of blocks) parameters.set(name, value);
  return parameters;
}
