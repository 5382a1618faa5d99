import { describe, expect, it, vi } from "vitest";
import { BoxGeometry, Group, Mesh, MeshPhysicalMaterial, MeshStandardMaterial, Texture, Vector3 } from "three";
import { LIQUID_KEY, liquidColour, liquidLevel, liquidMaterials, prepareCharmLiquid, updateCharmLiquid } from "../../../src/viewer/charms/charmLiquid";

const vmat = (extra: Record<string, unknown> = {}) => ({ vmat: { ShaderName: "csgo_simple_liquid.vfx", FloatParams: {}, VectorParams: {}, ...extra } });

function charm(material: MeshStandardMaterial) {
  const scene = new Group();
  const mesh = new Mesh(new BoxGeometry(0.02, 0.04, 0.01), material);
  scene.add(mesh);
  return { scene, mesh };
}

describe("prepareCharmLiquid", () => {
  it("puts a liquid material in place and releases only the old material", () => {
    const map = new Texture();
    const occlusion = new Texture();
    const old = new MeshStandardMaterial({ name: "lil_vino", map, aoMap: occlusion });
    old.userData = { ...vmat(), other: 1 };
    const oldDisposed = vi.spyOn(old, "dispose");
    const mapDisposed = vi.spyOn(map, "dispose");
    const mask = new Texture();
    const { scene, mesh } = charm(old);
    const made = prepareCharmLiquid(scene, () => mask);
    const liquid = mesh.material as MeshPhysicalMaterial;
    expect([...made]).toEqual([liquid]);
    expect([liquid.name, liquid.map, liquid.depthWrite, liquid.transparent, liquid.userData.velmoraLiquid, liquid.userData.other]).toEqual(["lil_vino", map, false, true, true, 1]);
    const kept = liquid as unknown as Record<string, unknown>;
    expect([kept.sourceResource_aoMap, kept.liquidMaskResource, kept.sourceResource_map]).toEqual([occlusion, mask, undefined]);
    expect(liquid.customProgramCacheKey()).toBe(LIQUID_KEY);
    expect(oldDisposed).toHaveBeenCalled();
    expect(mapDisposed).not.toHaveBeenCalled();
    expect(liquidMaterials(scene)).toEqual([liquid]);
  });

  it("leaves other charm materials alone and loads no mask for them", () => {
    const plain = new MeshStandardMaterial({ name: "lil_serpent" });
    plain.userData = { vmat: { ShaderName: "csgo_charm.vfx" } };
    const mask = vi.fn(() => new Texture());
    const { scene, mesh } = charm(plain);
    expect(prepareCharmLiquid(scene, mask).size).toBe(0);
    expect(mesh.material).toBe(plain);
    expect(mask).not.toHaveBeenCalled();
    expect(updateCharmLiquid(scene, 1, 1 / 60)).toBe(false);
  });

  it.each([
    ["no parameters", {}, {}, [0.8, 0.08, 0.19], 0.6],
    ["a colour and a level past the top", { g_vLiquidColor: [0.6, 0.05, 0.1, 0] }, { g_flLiquidLevelHeight: 2 }, [0.6, 0.05, 0.1], 0.95],
    ["a broken colour and a low level", { g_vLiquidColor: [0.6, "x", 0.1] }, { g_flLiquidLevelHeight: 0 }, [0.8, 0.08, 0.19], 0.05],
  ])("reads %s", (_name, vectors, floats, colour, level) => {
    const material = new MeshStandardMaterial();
    material.userData = vmat({ VectorParams: vectors, FloatParams: floats });
    expect(liquidColour(material).toArray().map((value) => Number(value.toFixed(6)))).toEqual(colour);
    expect(liquidLevel(material)).toBe(level);
  });

  it("shifts the hue by degrees, wrapping", () => {
    const material = new MeshStandardMaterial();
    material.userData = vmat({ VectorParams: { g_vLiquidColor: [1, 0, 0] }, FloatParams: { g_flLiquidColorHueShift: 480 } });
    // 480° is 120°: red becomes green.
    expect(liquidColour(material).toArray().map((value) => Number(value.toFixed(6)))).toEqual([0, 1, 0]);
  });
});

describe("updateCharmLiquid", () => {
  it("keeps the level in world space upside down and lets the wobble settle", () => {
    const material = new MeshStandardMaterial();
    material.userData = vmat();
    const { scene, mesh } = charm(material);
    prepareCharmLiquid(scene, () => new Texture());
    const uniforms: Record<string, { value: unknown }> = {};
    (mesh.material as MeshPhysicalMaterial).onBeforeCompile({ uniforms, vertexShader: "", fragmentShader: "" } as never, undefined as never);
    expect(updateCharmLiquid(scene, 0, 0)).toBe(true);
    scene.rotation.x = Math.PI;
    updateCharmLiquid(scene, 0.1, 0.1);
    const up = uniforms.liquidUp.value as Vector3;
    expect(up.y).toBeCloseTo(-1, 6);
    expect(uniforms.liquidWobble.value).toBeCloseTo(0.2, 6);
    for (let frame = 0; frame < 600; frame += 1) updateCharmLiquid(scene, frame / 60, 1 / 60);
    expect(uniforms.liquidWobble.value as number).toBeLessThan(1e-6);
    expect(uniforms.liquidTime.value).toBeCloseTo(599 / 60, 9);
  });
});
