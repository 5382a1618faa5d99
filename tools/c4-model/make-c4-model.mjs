// Writes the small C4 model the program carries for agents holding the bomb: a skeleton root, a
// box-shaped body mesh and one embedded PNG. The same input always gives the same bytes.
// Usage: node tools/c4-model/make-c4-model.mjs OUT.glb
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { Document, NodeIO } from '@gltf-transform/core';

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// An olive casing with a dark keypad square, 16 × 16 RGB.
function casingPng() {
  const size = 16;
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = [0];
    for (let x = 0; x < size; x++) {
      const keypad = x >= 4 && x < 12 && y >= 4 && y < 10;
      row.push(...(keypad ? [40, 44, 40] : [92 + ((x + y) % 4) * 6, 96, 58]));
    }
    rows.push(...row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(Buffer.from(rows), { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// A box of the given half sizes: four corners per face, so each face has its own normal and UVs.
function box([hx, hy, hz]) {
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  const faces = [
    [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    [[-1, 0, 0], [0, 0, 1], [0, 1, 0]],
    [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
    [[0, -1, 0], [1, 0, 0], [0, 0, 1]],
    [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
    [[0, 0, -1], [0, 1, 0], [1, 0, 0]],
  ];
  for (const [n, u, v] of faces) {
    const base = positions.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      positions.push((n[0] + a * u[0] + b * v[0]) * hx, (n[1] + a * u[1] + b * v[1]) * hy, (n[2] + a * u[2] + b * v[2]) * hz);
      normals.push(...n);
      uvs.push((a + 1) / 2, (b + 1) / 2);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { positions, normals, uvs, indices };
}

const document = new Document();
const buffer = document.createBuffer();
const geometry = box([0.06, 0.02, 0.045]);
const accessor = (type, array) => document.createAccessor().setType(type).setArray(array).setBuffer(buffer);
const texture = document.createTexture('c4_color').setMimeType('image/png').setImage(new Uint8Array(casingPng()));
const material = document.createMaterial('c4').setBaseColorTexture(texture).setMetallicFactor(0).setRoughnessFactor(0.7);
const primitive = document
  .createPrimitive()
  .setAttribute('POSITION', accessor('VEC3', new Float32Array(geometry.positions)))
  .setAttribute('NORMAL', accessor('VEC3', new Float32Array(geometry.normals)))
  .setAttribute('TEXCOORD_0', accessor('VEC2', new Float32Array(geometry.uvs)))
  .setIndices(accessor('SCALAR', new Uint16Array(geometry.indices)))
  .setMaterial(material);
const mesh = document.createMesh('c4_body').addPrimitive(primitive);
const root = document.createNode('c4_root');
const body = document.createNode('c4.body').setMesh(mesh);
document.createScene('c4').addChild(root).addChild(body);

const out = process.argv[2];
if (!out) {
  console.error('usage: node make-c4-model.mjs OUT.glb');
  process.exit(2);
}
writeFileSync(out, await new NodeIO().writeBinary(document));
