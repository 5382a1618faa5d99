// Reads the parameters of a game material text: key/value lines and compiled-material blocks.
// One forward scan over the character codes of a capped input: no pattern engine on the lines,
// so no backtracking, and text is cut out only for the names and values that are kept.

export type MaterialParameters = Map<string, string>;

/** Material texts above this size are not read (a real one is a few hundred KiB at most). */
export const MATERIAL_TEXT_LIMIT = 8 * 1024 * 1024;

const TAB = 9;
const CARRIAGE_RETURN = 13;
const SPACE = 32;
const QUOTE = 34;
const PLUS = 43;
const MINUS = 45;
const DOT = 46;
const DIGIT_0 = 48;
const DIGIT_9 = 57;
const EQUALS = 61;
const OPEN_BRACKET = 91;
const LETTER_M = 109;
const CLOSE_BRACE = 125;

const isBlank = (code: number) => code === SPACE || code === TAB;
// Tab, line feed, vertical tab, form feed, carriage return and space.
const isAsciiSpace = (code: number) => code === SPACE || (code >= TAB && code <= CARRIAGE_RETURN);
const isDigit = (code: number) => code >= DIGIT_0 && code <= DIGIT_9;

function skipBlanks(text: string, at: number, end: number): number {
  while (at < end && isBlank(text.charCodeAt(at))) at++;
  return at;
}

/**
 * Index of the quote that closes a quoted text opening at `at` on the line ending at `end`, or -1.
 * Each search starts at a different opening quote and stops at the next quote, so the searches of
 * a whole text never cover the same characters twice.
 */
function closingQuote(text: string, at: number, end: number): number {
  if (at >= end || text.charCodeAt(at) !== QUOTE) return -1;
  const close = text.indexOf('"', at + 1);
  return close < 0 || close >= end ? -1 : close;
}

/** `key`, optional blanks, "=" and optional blanks at `at` → the index after them, or -1. */
function afterAssignment(text: string, at: number, end: number, key: string): number {
  if (!text.startsWith(key, at)) return -1;
  const eq = skipBlanks(text, at + key.length, end);
  if (eq >= end || text.charCodeAt(eq) !== EQUALS) return -1;
  return skipBlanks(text, eq + 1, end);
}

/** The text from `from` to `end` without surrounding white space, exactly as `trim` gives it. */
function trimmed(text: string, from: number, end: number): string {
  while (from < end && isAsciiSpace(text.charCodeAt(from))) from++;
  while (end > from && isAsciiSpace(text.charCodeAt(end - 1))) end--;
  const piece = text.slice(from, end);
  // White space beyond ASCII is rare; the built-in knows all of it.
  return from < end && (text.charCodeAt(from) > 127 || text.charCodeAt(end - 1) > 127) ? piece.trim() : piece;
}

function finiteNumber(token: string): number | null {
  if (token === "") return null;
  const value = Number(token);
  return Number.isFinite(value) ? value : null;
}

/** Whether `Number(token)` is finite, without converting the usual plain decimals. */
function isFiniteNumberText(token: string): boolean {
  const length = token.length;
  let at = 0;
  let digits = 0;
  let wholeDigits = 0;
  let dot = false;
  const sign = token.charCodeAt(0);
  if (sign === MINUS || sign === PLUS) at = 1;
  for (; at < length; at++) {
    const code = token.charCodeAt(at);
    if (isDigit(code)) {
      digits++;
      if (!dot) wholeDigits++;
    } else if (code === DOT && !dot) dot = true;
    else return finiteNumber(token) !== null;
  }
  // Up to 300 whole digits stays below the largest double; other forms are left to Number.
  return digits > 0 && wholeDigits <= 300 ? true : finiteNumber(token) !== null;
}

const FLOAT_KEY = "m_flValueFloat";
// Suffixes of the per-axis limits, in the order their letter and word are checked.
const RANGE_SUFFIXES = ["X_Min", "X_Max", "Y_Min", "Y_Max"];

/** The values one compiled-material block has collected so far. */
interface Block {
  name: string;
  texture: string | null;
  color: number[] | null;
  floats: string[];
  rangeSuffixes: string[];
  rangeValues: string[];
  flag: string | null;
  integer: string | null;
}

function resetBlock(block: Block, name: string): void {
  block.name = name;
  block.texture = null;
  block.color = null;
  block.floats.length = 0;
  block.rangeSuffixes.length = 0;
  block.rangeValues.length = 0;
  block.flag = null;
  block.integer = null;
}

/** Pass 1: `"name" "value"` with the name's quote at `at`. */
function readKeyValueLine(text: string, at: number, end: number, into: MaterialParameters): void {
  const nameEnd = closingQuote(text, at, end);
  if (nameEnd < 0) return;
  const gap = skipBlanks(text, nameEnd + 1, end);
  if (gap === nameEnd + 1) return;
  const valueEnd = closingQuote(text, gap, end);
  if (valueEnd >= 0) into.set(text.slice(at + 1, nameEnd), text.slice(gap + 1, valueEnd));
}

/** The range suffix ("X_Min" …) spelled from `at` to `stop`, or null. */
function rangeSuffix(text: string, at: number, stop: number): string | null {
  if (stop - at !== 5 || text.charCodeAt(at + 1) !== 95 /* _ */) return null;
  const axis = text.charCodeAt(at);
  const word = text.startsWith("Min", at + 2) ? 0 : text.startsWith("Max", at + 2) ? 1 : -1;
  if (word < 0) return null;
  if (axis === 88 /* X */) return RANGE_SUFFIXES[word];
  if (axis === 89 /* Y */) return RANGE_SUFFIXES[2 + word];
  return null;
}

/** A float line: `m_flValueFloat` + suffix (from `at`), "=", a number. */
function readFloatLine(text: string, at: number, end: number, block: Block): void {
  let stop = at;
  while (stop < end) {
    const code = text.charCodeAt(stop);
    if (code === EQUALS || isBlank(code)) break;
    stop++;
  }
  const axis = text.charCodeAt(at);
  // X, Y, Z, W
  const component = stop - at === 1 && (axis === 87 || (axis >= 88 && axis <= 90));
  const range = component ? null : rangeSuffix(text, at, stop);
  if (!component && range === null) return;
  const eq = skipBlanks(text, stop, end);
  if (eq >= end || text.charCodeAt(eq) !== EQUALS) return;
  // The number's own text is kept: readers convert it again, and re-formatting costs time.
  const token = trimmed(text, eq + 1, end);
  if (!isFiniteNumberText(token)) return;
  if (range === null) block.floats.push(token);
  else {
    block.rangeSuffixes.push(range);
    block.rangeValues.push(token);
  }
}

function readColorLine(text: string, at: number, end: number, block: Block): void {
  const rest = trimmed(text, at, end);
  if (rest.charCodeAt(0) !== OPEN_BRACKET) return;
  const close = rest.indexOf("]");
  const inner = rest.slice(1, close < 0 ? rest.length : close);
  // Colour lines are few (one per colour block); the split keeps every kind of white space.
  const parts = inner.split(/[\s,]+/).filter((part) => part !== "").map(finiteNumber);
  if (parts.length >= 3 && parts.slice(0, 3).every((part) => part !== null)) block.color = parts.slice(0, 3) as number[];
}

/** `-?` digits, the whole text. */
function isInteger(text: string): boolean {
  const start = text.charCodeAt(0) === MINUS ? 1 : 0;
  if (start >= text.length) return false;
  for (let at = start; at < text.length; at++) if (!isDigit(text.charCodeAt(at))) return false;
  return true;
}

/** A line inside a block that is not its `m_strName`; `first` is its first non-blank. */
function readBlockLine(text: string, first: number, end: number, block: Block): void {
  // Dispatch on the letter after "m_" so each line is matched against one key at most.
  switch (text.charCodeAt(first + 2)) {
    case 115: {
      // s
      let at = afterAssignment(text, first, end, "m_strTextureRuntimeResourcePath");
      if (at < 0 || block.texture !== null) return;
      if (text.startsWith("resource_name:", at)) at += "resource_name:".length;
      const close = closingQuote(text, at, end);
      if (close >= 0) block.texture = text.slice(at + 1, close);
      return;
    }
    case 99: {
      // c
      const at = afterAssignment(text, first, end, "m_cValueColor4");
      if (at >= 0 && block.color === null) readColorLine(text, at, end, block);
      return;
    }
    case 102: {
      // f
      if (text.startsWith(FLOAT_KEY, first)) readFloatLine(text, first + FLOAT_KEY.length, end, block);
      return;
    }
    case 98: {
      // b
      const at = afterAssignment(text, first, end, "m_bValueBoolean");
      if (at < 0) return;
      const rest = trimmed(text, at, end);
      if (rest === "true" || rest === "false") block.flag = rest === "true" ? "1" : "0";
      return;
    }
    case 110: {
      // n
      const at = afterAssignment(text, first, end, "m_nValueIntX");
      if (at < 0) return;
      const rest = trimmed(text, at, end);
      if (isInteger(rest)) block.integer = String(Number.parseInt(rest, 10));
      return;
    }
  }
}

const formatNumber = (value: number) => String(value);

function closeBlock(block: Block, into: MaterialParameters): void {
  const { name, floats } = block;
  if (block.texture !== null) into.set(name, block.texture);
  else if (block.color !== null) into.set(name, `[${block.color.map((c) => formatNumber(c / 255)).join(" ")}]`);
  else if (floats.length > 0 || block.rangeValues.length > 0) {
    if (floats.length === 1) into.set(name, floats[0]);
    else if (floats.length > 1) {
      // One join gives one flat string; adding brackets around it would keep three strings alive
      // per value, and a large text has tens of thousands of values.
      floats[0] = "[" + floats[0];
      floats[floats.length - 1] += "]";
      into.set(name, floats.join(" "));
    }
    for (let i = 0; i < block.rangeValues.length; i++) into.set(`${name}_${block.rangeSuffixes[i]}`, block.rangeValues[i]);
  } else if (block.flag !== null) into.set(name, block.flag);
  else if (block.integer !== null) into.set(name, block.integer);
}

/**
 * One forward scan over the lines doing both passes: `"name" "value"` lines (pass 1) and
 * `m_strName = "word"` blocks up to the next line starting with "}" (pass 2, which wins).
 */
function scan(text: string, keyValues: MaterialParameters, blocks: MaterialParameters): void {
  // One block record, reset for each block: a large text has tens of thousands of them.
  const block: Block = { name: "", texture: null, color: null, floats: [], rangeSuffixes: [], rangeValues: [], flag: null, integer: null };
  let open = false;
  const length = text.length;
  let start = 0;
  while (start <= length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = length;
    const next = end + 1;
    if (end > start && text.charCodeAt(end - 1) === CARRIAGE_RETURN) end--;
    const first = skipBlanks(text, start, end);
    const code = text.charCodeAt(first);
    if (code === QUOTE) readKeyValueLine(text, first, end, keyValues);
    else if (code === LETTER_M) {
      const nameAt = afterAssignment(text, first, end, "m_strName");
      if (nameAt >= 0) {
        const close = closingQuote(text, nameAt, end);
        if (open) closeBlock(block, blocks);
        open = close >= 0;
        if (open) resetBlock(block, text.slice(nameAt + 1, close));
      } else if (open) readBlockLine(text, first, end, block);
    } else if (code === CLOSE_BRACE && open) {
      closeBlock(block, blocks);
      open = false;
    }
    start = next;
  }
  if (open) closeBlock(block, blocks);
}

/** Name → text value of every parameter the material text defines; a later one wins. */
export function readMaterialParameters(text: string | null | undefined): MaterialParameters {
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
