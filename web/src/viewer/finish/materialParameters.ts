// Reads the parameters of a game material text: key/value lines and compiled-material blocks.
// One forward scan per pass over a capped input; no pattern engine, so no backtracking.

export type MaterialParameters = Map<string, string>;

/** Material texts above this size are not read (a real one is a few hundred KiB at most). */
export const MATERIAL_TEXT_LIMIT = 8 * 1024 * 1024;

const isBlank = (code: number) => code === 32 || code === 9;

interface Line {
  text: string;
  start: number;
  end: number;
}

function* lines(text: string): Generator<Line> {
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    const stop = end > start && text.charCodeAt(end - 1) === 13 ? end - 1 : end;
    yield { text, start, end: stop };
    start = end + 1;
  }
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
const RANGE_SUFFIXES = ["X_Min", "X_Max", "Y_Min", "Y_Max"];
const COMPONENT_SUFFIXES = ["X", "Y", "Z", "W"];

interface Block {
  name: string;
  texture: string | null;
  color: number[] | null;
  floats: number[];
  ranges: [string, number][];
  flag: string | null;
  integer: string | null;
}

function readBlockLine(line: Line, block: Block): void {
  const path = assignment(line, "m_strTextureRuntimeResourcePath");
  if (path !== null) {
    let at = path;
    if (line.text.startsWith("resource_name:", at)) at += "resource_name:".length;
    const value = quoted(line.text, at, line.end);
    if (value && block.texture === null) block.texture = value[0];
    return;
  }
  const color = assignment(line, "m_cValueColor4");
  if (color !== null) {
    const rest = restOfLine(line, color);
    if (rest.startsWith("[") && block.color === null) {
      const close = rest.indexOf("]");
      const inner = rest.slice(1, close < 0 ? rest.length : close);
      const parts = inner.split(/[\s,]+/).filter((part) => part !== "").map(finiteNumber);
      if (parts.length >= 3 && parts.slice(0, 3).every((part) => part !== null)) block.color = parts.slice(0, 3) as number[];
    }
    return;
  }
  const start = skipBlanks(line.text, line.start, line.end);
  if (line.text.startsWith(FLOAT_KEY, start)) {
    for (const suffix of [...RANGE_SUFFIXES, ...COMPONENT_SUFFIXES]) {
      const after = assignment(line, FLOAT_KEY + suffix);
      if (after === null) continue;
      const value = finiteNumber(restOfLine(line, after));
      if (value === null) return;
      if (suffix.length > 1) block.ranges.push([suffix, value]);
      else block.floats.push(value);
      return;
    }
    return;
  }
  const flag = assignment(line, "m_bValueBoolean");
  if (flag !== null) {
    const rest = restOfLine(line, flag);
    if (rest === "true" || rest === "false") block.flag = rest === "true" ? "1" : "0";
    return;
  }
  const integer = assignment(line, "m_nValueIntX");
  if (integer !== null) {
    const rest = restOfLine(line, integer);
    if (/^-?\d+$/.test(rest)) block.integer = String(Number.parseInt(rest, 10));
  }
}

const formatNumber = (value: number) => String(value);

function closeBlock(block: Block, into: MaterialParameters): void {
  const { name } = block;
  if (block.texture !== null) into.set(name, block.texture);
  else if (block.color !== null) into.set(name, `[${block.color.map((c) => formatNumber(c / 255)).join(" ")}]`);
  else if (block.floats.length > 0 || block.ranges.length > 0) {
    if (block.floats.length === 1) into.set(name, formatNumber(block.floats[0]));
    else if (block.floats.length > 1) into.set(name, `[${block.floats.map(formatNumber).join(" ")}]`);
    for (const [suffix, value] of block.ranges) into.set(`${name}_${suffix}`, formatNumber(value));
  } else if (block.flag !== null) into.set(name, block.flag);
  else if (block.integer !== null) into.set(name, block.integer);
}

/** Pass 2: `m_strName = "word"` blocks up to the next line starting with "}". */
function readCompiledBlocks(text: string, into: MaterialParameters): void {
  let block: Block | null = null;
  for (const line of lines(text)) {
    const start = skipBlanks(text, line.start, line.end);
    const nameAt = assignment(line, "m_strName");
    if (nameAt !== null) {
      const name = quoted(text, nameAt, line.end);
      if (block) closeBlock(block, into);
      block = name ? { name: name[0], texture: null, color: null, floats: [], ranges: [], flag: null, integer: null } : null;
      continue;
    }
    if (!block) continue;
    if (text[start] === "}") {
      closeBlock(block, into);
      block = null;
      continue;
    }
    readBlockLine(line, block);
  }
  if (block) closeBlock(block, into);
}

/** Name → text value of every parameter the material text defines; a later one wins. */
export function readMaterialParameters(text: string | null | undefined): MaterialParameters {
  const parameters: MaterialParameters = new Map();
  if (!text || text.length > MATERIAL_TEXT_LIMIT) return parameters;
  for (const line of lines(text)) readKeyValueLine(line, parameters);
  readCompiledBlocks(text, parameters);
  return parameters;
}

/** A number parameter: the value when it converts to a finite number, else `fallback`. */
export function numberParameter(parameters: MaterialParameters, name: string, fallback: number): number {
  const text = parameters.get(name);
  if (text === undefined) return fallback;
  const value = finiteNumber(text.trim());
  return value === null ? fallback : value;
}

/** A vector parameter: the value without brackets, split at commas and blanks. */
export function vectorParameter(parameters: MaterialParameters, name: string, fallback: readonly number[]): number[] {
  const text = parameters.get(name);
  if (text === undefined) return [...fallback];
  const parts = text
    .replace(/[[\]]/g, " ")
    .split(/[\s,]+/)
    .filter((part) => part !== "")
    .map(finiteNumber);
  if (parts.length < fallback.length || parts.some((part) => part === null)) return [...fallback];
  return parts as number[];
}
