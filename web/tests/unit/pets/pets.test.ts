import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bone, BoxGeometry, Float32BufferAttribute, Mesh, MeshStandardMaterial, Skeleton, SkinnedMesh, Texture, Uint16BufferAttribute, Group } from "three";
import { MANIFEST_FAILED, applyPetColouring, forgetPetManifest } from "../../../src/viewer/pets/petColouring";
import { addPlumageRoughness, eyeWeights } from "../../../src/viewer/pets/plumage";

const MANIFEST = {
  "pet-1": null,
  "pet-3_10": { material: "chicken_catalan_tan", texture: "pet-3_10.webp" },
  "pet-3_2": { material: "chicken_variant_2", texture: "../outside.webp" },
};

function scene(...materials: MeshStandardMaterial[]) {
  const group = new Group();
  for (const material of materials) group.add(new Mesh(new BoxGeometry(), material));
  return group;
}

describe("applyPetColouring", () => {
  let fetches = 0;
  beforeEach(() => {
    forgetPetManifest();
    fetches = 0;
    vi.stubGlobal("document", { baseURI: "http://viewer.test/" });
    vi.stubGlobal("fetch", async () => {
      fetches += 1;
      return new Response(JSON.stringify(MANIFEST));
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["an id mapped to null keeps the model's colours", "pet-1", true],
    ["an id without an entry", "pet-9_9", false],
    ["a model without the named material", "pet-3_10", false],
    ["an image name leaving the folder", "pet-3_2", false],
  ])("%s", async (_name, id, expected) => {
    const load = vi.fn(async () => new Texture());
    expect(await applyPetColouring(scene(new MeshStandardMaterial({ name: "chicken_variant_2", map: new Texture() })), id, load)).toBe(expected);
    expect(load).not.toHaveBeenCalled();
  });

  it("puts the colouring on the named material with the old map's placement and releases maps nobody uses", async () => {
    const old = new Texture();
    old.repeat.set(2, 3);
    old.offset.set(0.25, 0.5);
    old.channel = 1;
    const disposed = vi.spyOn(old, "dispose");
    // The twin's map has the same placement and is also used by a material that keeps it.
    const shared = old.clone();
    const sharedDisposed = vi.spyOn(shared, "dispose");
    const tan = new MeshStandardMaterial({ name: "Chicken_Catalan_Tan", map: old });
    const tanTwin = new MeshStandardMaterial({ name: "chicken_catalan_tan", map: shared });
    const other = new MeshStandardMaterial({ name: "chicken_white", map: shared });
    const colouring = new Texture();
    expect(await applyPetColouring(scene(tan, tanTwin, other), "pet-3_10", async () => colouring)).toBe(true);
    expect(tan.map).toBe(colouring);
    expect(tanTwin.map).toBe(colouring);
    expect(other.map).toBe(shared);
    expect([colouring.repeat.toArray(), colouring.offset.toArray(), colouring.channel]).toEqual([[2, 3], [0.25, 0.5], 1]);
    expect(disposed).toHaveBeenCalled();
    expect(sharedDisposed).not.toHaveBeenCalled();
    expect(fetches).toBe(1);
  });

  it("reports a manifest that cannot be read and asks again next time", async () => {
    vi.stubGlobal("fetch", async () => {
      fetches += 1;
      return new Response("", { status: 404 });
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(applyPetColouring(scene(), "pet-1")).rejects.toThrow(MANIFEST_FAILED);
    await expect(applyPetColouring(scene(), "pet-1")).rejects.toThrow(MANIFEST_FAILED);
    expect(fetches).toBe(2);
  });
});

/** A two-vertex-pair skinned box whose bones are root, eye_L, EYE_r_env and eye_left. */
function skinnedPet(material: MeshStandardMaterial): SkinnedMesh {
  const geometry = new BoxGeometry();
  const count = geometry.getAttribute("position").count;
  const indices = new Uint16Array(count * 4);
  const weights = new Float32Array(count * 4);
  // Vertex 0: half eye_L, a quarter EYE_r_env; vertex 1: all on eye_left (not an eye bone); others: root.
  indices.set([1, 2, 0, 0], 0);
  weights.set([0.5, 0.25, 0.25, 0], 0);
  indices.set([3, 0, 0, 0], 4);
  weights.set([1, 0, 0, 0], 4);
  for (let vertex = 2; vertex < count; vertex += 1) weights[vertex * 4] = 1;
  geometry.setAttribute("skinIndex", new Uint16BufferAttribute(indices, 4));
  geometry.setAttribute("skinWeight", new Float32BufferAttribute(weights, 4));
  const bones = ["root", "eye_L", "EYE_r_env", "eye_left"].map((name) => Object.assign(new Bone(), { name }));
  const mesh = new SkinnedMesh(geometry, material);
  mesh.bind(new Skeleton(bones));
  return mesh;
}

describe("addPlumageRoughness", () => {
  it("weighs vertices by the eye bones", () => {
    const weights = eyeWeights(skinnedPet(new MeshStandardMaterial()));
    expect([weights[0], weights[1], weights[2]]).toEqual([0.75, 0, 0]);
  });

  it.each([
    ["chicken_white", 0.68, 0.5, 1],
    ["chick_yellow", 0.86, 0, 0.72],
    ["chick_yellow_fur", 0.86, 0, 0.48],
  ])("gives %s the floor %f", (name, floor, metalness, normalScale) => {
    const material = new MeshStandardMaterial({ name, metalness: 0.5 });
    const adjusted = addPlumageRoughness(skinnedPet(material));
    expect([...adjusted]).toEqual([material]);
    expect(material.customProgramCacheKey()).toMatch(new RegExp(`/plumage-roughness-${floor}$`));
    expect([material.metalness, material.normalScale.x]).toEqual([metalness, normalScale]);
  });

  it.each(["chickenwhite", "chick_yellowish", "egg_pristine"])("leaves %s alone", (name) => {
    expect(addPlumageRoughness(skinnedPet(new MeshStandardMaterial({ name }))).size).toBe(0);
  });
});
