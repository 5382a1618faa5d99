// The StatTrak counter modules: a small housing with a six-cell display (cells in UV tiles 1 … 6)
// over a 16-column glyph strip holding the digits 0 … 9 in columns 1 … 10.
import { Document, NodeIO } from "@gltf-transform/core";
import { PNG } from "pngjs";
import { plainMesh as mesh } from "./models.mjs";

const CELL = 64;
// Seven segments per digit: a, b, c, d, e, f, g.
const SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"];

function inside(segment, x, y) {
  const t = 0.1;
  const horizontal = (cy) => x > 0.28 && x < 0.72 && Math.abs(y - cy) < t / 2;
  const vertical = (cx, y0, y1) => Math.abs(x - cx) < t / 2 && y > y0 && y < y1;
  switch (segment) {
    case "a": return horizontal(0.16);
    case "g": return horizontal(0.5);
    case "d": return horizontal(0.84);
    case "b": return vertical(0.74, 0.18, 0.48);
    case "c": return vertical(0.74, 0.52, 0.82);
    case "e": return vertical(0.26, 0.52, 0.82);
    case "f": return vertical(0.26, 0.18, 0.48);
    default: return false;
  }
}

/** The glyph strip: lit segments in `lit` on `ground`; alpha 0 off the glyphs when `cutout`. */
export function glyphStrip(lit, ground, cutout) {
  const png = new PNG({ width: CELL * 16, height: CELL, colorType: 6 });
  for (let y = 0; y < CELL; y++) {
    for (let x = 0; x < CELL * 16; x++) {
      const column = Math.floor(x / CELL);
      const digit = column - 1;
      const u = (x % CELL + 0.5) / CELL;
      const v = (y + 0.5) / CELL;
      const on = digit >= 0 && digit <= 9 && [...SEGMENTS[digit]].some((segment) => inside(segment, u, v));
      const colour = on ? lit : ground;
      png.data.set([...colour, on || !cutout ? 255 : 0], (y * CELL * 16 + x) * 4);
    }
  }
  return new Uint8Array(PNG.sync.write(png, { colorType: 6 }));
}

function flat(rgb) {
  const png = new PNG({ width: 4, height: 4, colorType: 6 });
  for (let i = 0; i < 16; i++) png.data.set([...rgb, 255], i * 4);
  return new Uint8Array(PNG.sync.write(png, { colorType: 6 }));
}

/** An axis-aligned box with flat normals and 0 … 1 UVs per face. */
function box([sx, sy, sz]) {
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  const faces = [
    [[1, 0, 0], [0, 0, -1], [0, 1, 0]],
    [[-1, 0, 0], [0, 0, 1], [0, 1, 0]],
    [[0, 1, 0], [1, 0, 0], [0, 0, -1]],
    [[0, -1, 0], [1, 0, 0], [0, 0, 1]],
    [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
    [[0, 0, -1], [-1, 0, 0], [0, 1, 0]],
  ];
  const half = [sx / 2, sy / 2, sz / 2];
  for (const [n, s, t] of faces) {
    const base = positions.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      positions.push(...[0, 1, 2].map((k) => (n[k] + s[k] * a + t[k] * b) * half[k]));
      normals.push(...n);
      uvs.push((a + 1) / 2, (1 - b) / 2);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { positions, normals, uvs, indices };
}

/** Six digit cells side by side along +Z on the plane x = `x`, facing +X; cell p spans its glyph's sixteenth of tile p + 1. */
function display(x, length, height) {
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  const width = length / 6;
  for (let p = 0; p < 6; p++) {
    const base = positions.length / 3;
    const z0 = length / 2 - p * width;
    const z1 = z0 - width;
    const u0 = p + 1 + p / 16;
    const u1 = p + 1 + (p + 1) / 16;
    for (const [z, y, u, v] of [[z0, -height / 2, u0, 0], [z1, -height / 2, u1, 0], [z1, height / 2, u1, 1], [z0, height / 2, u0, 1]]) {
      positions.push(x, y, z);
      normals.push(1, 0, 0);
      uvs.push(u, v);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { positions, normals, uvs, indices };
}

function material(doc, name, image) {
  const texture = doc.createTexture(`${name} colour`).setImage(image).setMimeType("image/png");
  return doc.createMaterial(name).setBaseColorTexture(texture).setMetallicFactor(0).setRoughnessFactor(0.6);
}

const LENGTH = 0.028;
const HEIGHT = 0.008;

export async function statTrakGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const housing = material(doc, "stattrak_module", flat([46, 48, 52]));
  const screen = material(doc, "stattrak_module_display", glyphStrip([255, 138, 40], [18, 12, 8], false));
  const module = doc.createNode("stattrak_module").setMesh(mesh(doc, buffer, "stattrak_module", box([0.006, HEIGHT + 0.003, LENGTH + 0.004]), housing));
  const digits = doc.createNode("stattrak_module_display").setMesh(mesh(doc, buffer, "stattrak_module_display", display(0.0031, LENGTH, HEIGHT), screen));
  module.addChild(digits);
  doc.createScene("Scene").addChild(module);
  return new NodeIO().writeBinary(doc);
}

export async function statTrakKnifeGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const engraving = material(doc, "stattrak_module_display_knife", glyphStrip([200, 200, 196], [0, 0, 0], true));
  const digits = doc.createNode("stattrak_module_display_knife").setMesh(mesh(doc, buffer, "stattrak_module_display_knife", display(0, LENGTH * 0.8, HEIGHT * 0.8), engraving));
  doc.createScene("Scene").addChild(digits);
  return new NodeIO().writeBinary(doc);
}
