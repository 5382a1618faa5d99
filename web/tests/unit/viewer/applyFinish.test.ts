import { BufferGeometry, DataTexture, Float32BufferAttribute, Group, Mesh, MeshBasicMaterial, MeshStandardMaterial } from "three";
import { describe, expect, it } from "vitest";
import { applyFinishToModel, refusesFinish } from "../../../src/viewer/finish/applyFinish";
import { applyFinishSeedAndWear } from "../../../src/viewer/finish/finishPlacement";
import { buildFinishRecipe } from "../../../src/viewer/finish/finishRecipe";
import { buildFinishUniforms } from "../../../src/viewer/finish/finishUniforms";

function meshWithUv(material: MeshStandardMaterial | MeshBasicMaterial, name = "part") {
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute([0, 0, 0, 1, 0, 0, 0, 1, 0], 3));
  geometry.setAttribute("uv", new Float32BufferAttribute([0, 0, 1, 0, 0, 1], 2));
  const mesh = new Mesh(geometry, material);
  mesh.name = name;
  return mesh;
}

const texture = () => new DataTexture(new Uint8Array(4), 1, 1);

describe("refusesFinish", () => {
  it.each([
    ["scope_lens", true],
    ["ak47_glass", true],
    ["Bullet_Casing", true],
    ["sticker_decal", true],
    ["shared_scope", true],
    ["shared_scope.vmat", true],
    ["shared_scopeless", false],
    ["ak47_receiver", false],
  ])("%s → %s", (name, refused) => {
    const material = new MeshStandardMaterial();
    material.name = name;
    expect(refusesFinish(material)).toBe(refused);
  });

  it("refuses materials whose game material lies in the shared scope folder", () => {
    const material = new MeshStandardMaterial();
    material.userData.vmat = { Name: "materials\\models\\weapons\\shared\\materials\\scope\\reticle.vmat" };
    expect(refusesFinish(material)).toBe(true);
  });
});

describe("applyFinishToModel", () => {
  const style3 = buildFinishRecipe({ vmat: '"F_PAINT_STYLE" "3"', images: {}, style: 4 });

  it("a model with only a scope lens and a casing takes nothing", () => {
    const root = new Group();
    const lens = new MeshStandardMaterial({ name: "scope_lens" });
    const casing = new MeshStandardMaterial({ name: "bullet_casing" });
    root.add(meshWithUv(lens), meshWithUv(casing));
    const built = buildFinishUniforms(style3, {});
    expect(applyFinishToModel(root, style3, {}, built.uniforms).materials).toEqual([]);
  });

  it("style 3 paints without a pattern; a Custom Paint without one does not", () => {
    const material = new MeshStandardMaterial();
    const root = meshWithUv(material);
    expect(applyFinishToModel(root, style3, {}, buildFinishUniforms(style3, {}).uniforms).materials).toEqual([material]);
    const custom = buildFinishRecipe({ vmat: '"F_PAINT_STYLE" "6"', images: {}, style: 7 });
    expect(applyFinishToModel(meshWithUv(new MeshStandardMaterial()), custom, {}, buildFinishUniforms(custom, {}).uniforms).materials).toEqual([]);
  });

  it("skips accessories and non-standard materials, honours the filter and restores everything", () => {
    const root = new Group();
    const body = new MeshStandardMaterial({ name: "body" });
    const own = texture();
    body.roughnessMap = own;
    const accessory = new Group();
    accessory.userData.studioAccessory = true;
    accessory.add(meshWithUv(new MeshStandardMaterial({ name: "charm" })));
    const other = new MeshStandardMaterial({ name: "other" });
    root.add(meshWithUv(body), meshWithUv(new MeshBasicMaterial()), meshWithUv(other), accessory);
    const legacy = buildFinishRecipe({ vmat: "", images: {}, style: null });
    const textures = { regions: texture() };
    const built = buildFinishUniforms(legacy, textures);
    const applied = applyFinishToModel(root, legacy, textures, built.uniforms, (_mesh, material) => material !== other);
    expect(applied.materials).toEqual([body]);
    expect(body.map).not.toBeNull();
    expect(body.roughnessMap).toBeNull();
    expect(body.customProgramCacheKey()).toContain("velmora-local-paint-v8-legacy-glove-false");
    applied.restore();
    expect([body.map, body.roughnessMap]).toEqual([null, own]);
    expect(body.customProgramCacheKey()).not.toContain("velmora");
  });
});

describe("applyFinishSeedAndWear", () => {
  it("wear never moves the pattern", () => {
    const recipe = buildFinishRecipe({ vmat: '"F_PAINT_STYLE" "2"', images: {}, style: 3 });
    const a = buildFinishUniforms(recipe, {}).uniforms;
    const b = buildFinishUniforms(recipe, {}).uniforms;
    applyFinishSeedAndWear(recipe, {}, a, 321, 0);
    applyFinishSeedAndWear(recipe, {}, b, 321, 1);
    expect(a.vfPatternMatrix.value.elements).toEqual(b.vfPatternMatrix.value.elements);
    expect([a.vfWear.value, b.vfWear.value]).toEqual([0, 1]);
    applyFinishSeedAndWear(recipe, {}, b, 321, Number.NaN);
    expect(b.vfWear.value).toBe(0);
  });
});
