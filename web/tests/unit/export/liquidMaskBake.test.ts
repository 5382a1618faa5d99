import { afterEach, describe, expect, it, vi } from "vitest";
import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Texture } from "three";
import { prepareCharmLiquid } from "../../../src/viewer/charms/charmLiquid";
import { bakeExportMaterials } from "../../../src/viewer/export/bakeMaterials";

afterEach(() => vi.unstubAllGlobals());

/** A charm with a liquid body whose mask is still loading, and the switch that ends the load. */
function liquidCharm() {
  const material = new MeshStandardMaterial({ name: "lil_vino" });
  material.userData = { vmat: { ShaderName: "csgo_simple_liquid.vfx" } };
  const scene = new Group();
  scene.add(new Mesh(new BoxGeometry(0.02, 0.04, 0.01), material));
  let arrive = () => {};
  const made = prepareCharmLiquid(scene, () => {
    const mask = new Texture();
    mask.userData.loading = new Promise<void>((resolve) => (arrive = resolve));
    return mask;
  });
  return { scene, made, arrive };
}

// The bake starts drawing by making its canvas: the fake stops it right there.
function stubCanvas() {
  const createElement = vi.fn(() => {
    throw new Error("drawing");
  });
  vi.stubGlobal("document", { createElement });
  return createElement;
}

const turns = () => new Promise((resolve) => setTimeout(resolve, 10));

describe("baking a charm liquid for export", () => {
  it("starts drawing only once the liquid's mask has arrived", async () => {
    const createElement = stubCanvas();
    const { scene, made, arrive } = liquidCharm();
    const bake = bakeExportMaterials(scene, made);
    bake.catch(() => {});
    await turns();
    expect(createElement).not.toHaveBeenCalled();
    arrive();
    await expect(bake).rejects.toThrow("drawing");
    expect(createElement).toHaveBeenCalledTimes(1);
  });

  it("ends with the abort while it waits for the mask", async () => {
    const createElement = stubCanvas();
    const { scene, made } = liquidCharm();
    const controller = new AbortController();
    const bake = bakeExportMaterials(scene, made, controller.signal);
    await turns();
    controller.abort();
    await expect(bake).rejects.toThrow(/Aborted/);
    expect(createElement).not.toHaveBeenCalled();
  });
});
