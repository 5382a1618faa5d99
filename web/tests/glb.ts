// Writes small GLB files for tests and benchmarks: named mesh nodes, plain named nodes and
// translation animations, all in one binary chunk.

export interface GlbMesh {
  name: string;
  positions: ArrayLike<number>;
  indices?: ArrayLike<number>;
  uvs?: ArrayLike<number>;
  normals?: ArrayLike<number>;
  /** x, y, z, w per vertex. */
  tangents?: ArrayLike<number>;
  material?: string;
  /** glTF extras of the mesh's material. */
  materialExtras?: Record<string, unknown>;
}

export interface GlbAnimation {
  name: string;
  node: string;
  times: number[];
  /** x, y, z per key. */
  values: number[];
}

export interface GlbOptions {
  meshes: GlbMesh[];
  nodes?: string[];
  animations?: GlbAnimation[];
  /** Puts the binary data behind this address instead of the binary chunk. */
  bufferUri?: string;
  /** Image addresses (data: URIs), each the source of the texture with the same index. */
  imageUris?: string[];
}

const pad4 = (n: number) => (n + 3) & ~3;

export function buildGlb(options: GlbOptions): Uint8Array {
  const chunks: Uint8Array[] = [];
  let length = 0;
  const bufferViews: Record<string, unknown>[] = [];
  const accessors: Record<string, unknown>[] = [];
  const add = (data: Float32Array | Uint32Array, type: string, componentType: number, target?: number, bounds?: { min: number[]; max: number[] }) => {
    const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    bufferViews.push({ buffer: 0, byteOffset: length, byteLength: bytes.byteLength, ...(target ? { target } : {}) });
    const padded = new Uint8Array(pad4(bytes.byteLength));
    padded.set(bytes);
    chunks.push(padded);
    length += padded.byteLength;
    const size = type === "VEC4" ? 4 : type === "VEC3" ? 3 : type === "VEC2" ? 2 : 1;
    accessors.push({ bufferView: bufferViews.length - 1, componentType, count: data.length / size, type, ...(bounds ?? {}) });
    return accessors.length - 1;
  };
  const boundsOf = (values: ArrayLike<number>) => {
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < values.length; i++) {
      min[i % 3] = Math.min(min[i % 3], values[i]);
      max[i % 3] = Math.max(max[i % 3], values[i]);
    }
    return { min, max };
  };

  const materials: { name: string; pbrMetallicRoughness: Record<string, unknown>; extras?: Record<string, unknown> }[] = [];
  const meshes = options.meshes.map((mesh) => {
    const attributes: Record<string, number> = {
      POSITION: add(Float32Array.from(mesh.positions), "VEC3", 5126, 34962, boundsOf(mesh.positions)),
    };
    if (mesh.normals) attributes.NORMAL = add(Float32Array.from(mesh.normals), "VEC3", 5126, 34962);
    if (mesh.tangents) attributes.TANGENT = add(Float32Array.from(mesh.tangents), "VEC4", 5126, 34962);
    if (mesh.uvs) attributes.TEXCOORD_0 = add(Float32Array.from(mesh.uvs), "VEC2", 5126, 34962);
    const primitive: Record<string, unknown> = { attributes };
    if (mesh.indices) primitive.indices = add(Uint32Array.from(mesh.indices), "SCALAR", 5125, 34963);
    materials.push({
      name: mesh.material ?? `${mesh.name} material`,
      pbrMetallicRoughness: { baseColorFactor: [0.6, 0.6, 0.6, 1], metallicFactor: 0.2, roughnessFactor: 0.6 },
      ...(mesh.materialExtras ? { extras: mesh.materialExtras } : {}),
    });
    primitive.material = materials.length - 1;
    return { name: mesh.name, primitives: [primitive] };
  });
  const nodes: Record<string, unknown>[] = [
    ...options.meshes.map((mesh, i) => ({ name: mesh.name, mesh: i })),
    ...(options.nodes ?? []).map((name) => ({ name })),
  ];
  const nodeIndex = (name: string) => nodes.findIndex((node) => node.name === name);
  const animations = (options.animations ?? []).map((animation) => {
    const input = add(Float32Array.from(animation.times), "SCALAR", 5126, undefined, { min: [Math.min(...animation.times)], max: [Math.max(...animation.times)] });
    const output = add(Float32Array.from(animation.values), "VEC3", 5126);
    return {
      name: animation.name,
      samplers: [{ input, output, interpolation: "LINEAR" }],
      channels: [{ sampler: 0, target: { node: nodeIndex(animation.node), path: "translation" } }],
    };
  });

  const document: Record<string, unknown> = {
    asset: { version: "2.0", generator: "velmora tests" },
    scene: 0,
    scenes: [{ nodes: nodes.map((_, i) => i) }],
    nodes,
    meshes,
    materials,
    accessors,
    bufferViews,
    buffers: [{ byteLength: length, ...(options.bufferUri ? { uri: options.bufferUri } : {}) }],
  };
  if (animations.length > 0) document.animations = animations;
  if (options.imageUris?.length) {
    document.images = options.imageUris.map((uri) => ({ uri }));
    document.textures = options.imageUris.map((_, source) => ({ source }));
  }

  const json = new TextEncoder().encode(JSON.stringify(document));
  const jsonLength = pad4(json.byteLength);
  const binLength = options.bufferUri ? 0 : length;
  const total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, jsonLength, true);
  view.setUint32(16, 0x4e4f534a, true);
  out.fill(0x20, 20, 20 + jsonLength);
  out.set(json, 20);
  if (binLength) {
    let at = 20 + jsonLength;
    view.setUint32(at, binLength, true);
    view.setUint32(at + 4, 0x004e4942, true);
    at += 8;
    for (const chunk of chunks) {
      out.set(chunk, at);
      at += chunk.byteLength;
    }
  }
  return out;
}

/** An axis-aligned box from `min` to `max` as one indexed mesh. */
export function boxMesh(name: string, min: [number, number, number], max: [number, number, number], material?: string): GlbMesh {
  const positions: number[] = [];
  for (let i = 0; i < 8; i++) positions.push(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]);
  const faces = [
    [0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5],
  ];
  const indices = faces.flatMap(([a, b, c, d]) => [a, b, c, a, c, d]);
  const uvs = Array.from({ length: 8 }, (_, i) => [i & 1, (i >> 1) & 1]).flat();
  return { name, positions, indices, uvs, material };
}
