import { describe, expect, it } from "vitest";
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Vector3, Vector4 } from "three";
import { normalizeAccessoryRecord } from "../../../src/model/accessories/record";
import { FROST_KEY, FrostMaterials } from "../../../src/viewer/frost/frostShader";
import { collectFrostSurfaces, frostTarget, maskFrames, type FrostMode } from "../../../src/viewer/frost/frostSurfaces";
import { newFrostSettings } from "../../../src/model/frost/frostSettings";

const mesh = (name: string, material: string) => Object.assign(new Mesh(new BoxGeometry(), new MeshStandardMaterial({ name: material })), { name });

describe("frost targets", () => {
  it.each<[string, string, string, FrostMode, string | null]>([
    ["an eye never frosts", "head", "agent_eye_l", { mode: "agent" }, null],
    ["an eyeball with digits around", "head", "x2eyeball_01", { mode: "agent" }, null],
    ["a scope lens never frosts", "scope", "shared_scope.glass", { mode: "item", surface: "weapon" }, null],
    ["sticker gaps never frost", "body", "sticker_gaps", { mode: "item", surface: "weapon" }, null],
    ["'eyelet' is no eye", "ring", "eyelet_metal", { mode: "item", surface: "weapon" }, "weapon"],
    ["item mode takes its surface", "body", "ak47", { mode: "item", surface: "weapon" }, "weapon"],
    ["a glove part on an agent", "hands", "glove_leather_", { mode: "agent" }, "gloves"],
    ["bare arm under a glove name counts as the agent", "glove_arms", "bare_arm", { mode: "agent" }, "agent"],
    ["bare arm in hands mode is nothing", "glove_arms", "bare_arm", { mode: "hands" }, null],
    ["a weapon part in hands mode", "wpn_body", "metal", { mode: "hands" }, "weapon"],
    ["anything else on an agent", "torso", "cloth", { mode: "agent" }, "agent"],
    ["anything else in hands mode", "torso", "cloth", { mode: "hands" }, null],
  ])("%s", (_name, meshName, materialName, mode, surface) => {
    const root = new Group();
    const part = mesh(meshName, materialName);
    root.add(part);
    expect(frostTarget(part, part.material as MeshStandardMaterial, root, mode)?.surface ?? null).toBe(surface);
  });

  it("takes a charm's slot from its mount and stops at other accessories", () => {
    const root = new Group();
    const accessories = new Group();
    accessories.userData.studioAccessory = true;
    const mount = new Group();
    mount.userData.frostMount = { surface: "weapon", slot: 2 };
    const charm = mesh("charm", "charm");
    const sticker = mesh("sticker", "sticker");
    mount.add(charm);
    accessories.add(mount, sticker);
    root.add(accessories);
    expect(frostTarget(charm, charm.material as MeshStandardMaterial, root, { mode: "item", surface: "weapon" })).toEqual({ surface: "weapon", slot: 2 });
    expect(frostTarget(sticker, sticker.material as MeshStandardMaterial, root, { mode: "item", surface: "weapon" })).toBeNull();
  });
});

describe("mask frames", () => {
  it("maps each target's meshes into the unit cube with the longest side's axis", () => {
    const root = new Group();
    const a = mesh("a", "m");
    const b = mesh("b", "m");
    b.position.set(3, 0, 0);
    root.add(a, b);
    const frames = maskFrames([{ mesh: a, target: { surface: "weapon" } }, { mesh: b, target: { surface: "weapon" } }], root);
    // Together they span x −0.5 … 3.5, y and z −0.5 … 0.5.
    const frame = frames.get(b)!;
    expect(new Vector3(0.5, 0.5, 0.5).applyMatrix4(frame.matrix).toArray()).toEqual([1, 1, 1]);
    expect(new Vector3(-0.5, -0.5, -0.5).applyMatrix4(frames.get(a)!.matrix).toArray()).toEqual([0, 0, 0]);
    expect(frame.aspect.toArray()).toEqual([1, 0.25, 0.25]);
    expect(frame.axis).toBe(0);
  });
});

describe("FrostMaterials", () => {
  function setup() {
    const root = new Group();
    const body = mesh("body", "Body.001");
    root.add(body);
    const frost = { ...newFrostSettings(), enabled: true, strokes: [
      { surface: "body", u: 0.25, v: 0.5, radius: 0.05, erase: false },
      { surface: "other", u: 0.75, v: 0.5, radius: 0.05, erase: true },
    ] };
    const record = normalizeAccessoryRecord({ frost });
    return { root, body, record };
  }

  it("patches the frosted materials with their own stamps and restores them when frost leaves", () => {
    const { root, body, record } = setup();
    const material = body.material as MeshStandardMaterial;
    const hook = material.onBeforeCompile;
    const frost = new FrostMaterials();
    const entries = collectFrostSurfaces(root, { mode: "item", surface: "weapon" }, { weapon: record });
    expect(entries.map((entry) => entry.key)).toEqual(["body"]);
    frost.sync(entries);
    expect(material.customProgramCacheKey().endsWith(FROST_KEY)).toBe(true);
    expect(material.userData.frostBakesNormal).toBe(true);
    const shader = { uniforms: {} as Record<string, { value: unknown }>, vertexShader: "#include <common>\n#include <begin_vertex>", fragmentShader: "#include <common>\n#include <normal_fragment_begin>\n#include <clearcoat_normal_fragment_begin>" };
    material.onBeforeCompile(shader as never, undefined as never);
    expect(shader.uniforms.frostStampCount.value).toBe(1);
    expect((shader.uniforms.frostStamps.value as Vector4[])[0].toArray()).toEqual([0.25, 0.5, 0.05, 0]);
    expect(shader.uniforms.frostMaskMode.value).toBe(4);
    expect(shader.fragmentShader).toContain("frostIceAmount = ice;");

    // Frost switched off: nothing listed, the material is as before.
    frost.sync(collectFrostSurfaces(root, { mode: "item", surface: "weapon" }, { weapon: { ...record, frost: { ...record.frost!, enabled: false } } }));
    expect(material.onBeforeCompile).toBe(hook);
    expect(material.customProgramCacheKey().endsWith(FROST_KEY)).toBe(false);
    expect(material.userData.frostBakesNormal).toBeUndefined();
    expect(frost.materials).toEqual([]);
  });

  it("lets go of a material whose compile hook someone else replaced", () => {
    const { root, body, record } = setup();
    const material = body.material as MeshStandardMaterial;
    const frost = new FrostMaterials();
    const entries = collectFrostSurfaces(root, { mode: "item", surface: "weapon" }, { weapon: record });
    frost.sync(entries);
    const other = () => {};
    material.onBeforeCompile = other;
    frost.sync(entries);
    // Taken back once released, then patched again over the new hook.
    expect(frost.materials).toEqual([material]);
    expect(material.onBeforeCompile).not.toBe(other);
    expect(material.customProgramCacheKey().split(FROST_KEY)).toHaveLength(2);
    frost.release();
    expect(material.onBeforeCompile).toBe(other);
  });

  it("extends a material once when a finish wrapped its frost hook before the next frame", () => {
    const { root, body, record } = setup();
    const material = body.material as MeshStandardMaterial;
    const entries = collectFrostSurfaces(root, { mode: "item", surface: "weapon" }, { weapon: record });
    const compile = () => {
      const shader = { uniforms: {} as Record<string, { value: unknown }>, vertexShader: "#include <common>\n#include <begin_vertex>", fragmentShader: "#include <common>\n#include <normal_fragment_begin>\n#include <clearcoat_normal_fragment_begin>" };
      material.onBeforeCompile(shader as never, undefined as never);
      return { shader, key: material.customProgramCacheKey() };
    };
    // A finish arriving after the frost took the material wraps the frost hook and key, as finishes do.
    const wrap = () => {
      const hook = material.onBeforeCompile;
      const key = material.customProgramCacheKey;
      material.onBeforeCompile = (shader, renderer) => hook.call(material, shader, renderer);
      material.customProgramCacheKey = () => `${key.call(material)}|finish`;
      return () => {
        material.onBeforeCompile = hook;
        material.customProgramCacheKey = key;
      };
    };
    const frost = new FrostMaterials();
    frost.sync(entries);
    const unwrap = wrap();
    frost.sync(entries);
    const second = new FrostMaterials();
    second.sync(entries);
    const { shader, key } = compile();
    expect(shader.fragmentShader.split("uniform float frostAmount;")).toHaveLength(2);
    expect(shader.vertexShader.split("uniform mat4 frostFrame;")).toHaveLength(2);
    expect(key).toContain(FROST_KEY);
    // The finish leaves again and frost goes off: no frost code is left behind in the chain.
    second.release();
    unwrap();
    frost.sync(entries);
    expect(compile().shader.fragmentShader.split("uniform float frostAmount;")).toHaveLength(2);
    frost.release();
    const bare = compile();
    expect(bare.shader.fragmentShader).not.toContain("frostAmount");
    expect(bare.key).not.toContain(FROST_KEY);
  });
});
