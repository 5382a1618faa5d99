import { BufferAttribute, Color, DataTexture, Group, Mesh, MeshStandardMaterial, Object3D, RGBAFormat, SRGBColorSpace, SphereGeometry, Vector2, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { addEyeMaterials, eyeCentre, eyeParameters, scleraColour, type EyeTriangle } from "../../../src/viewer/eyes/eyeMaterials";

const RADIUS = 0.6 * 0.0254;

/** An agent head: two eyeball bones with a sphere of eye surface in front of each. */
function agent(characterEyes: boolean) {
  const model = new Group();
  const material = new MeshStandardMaterial({ name: "ctm_sas_head" });
  material.userData = characterEyes ? { vmat: { ShaderName: "csgo_character.vfx", IntParams: { F_EYEBALLS: 1 }, FloatParams: {} } } : { vmat: { ShaderName: "csgo_character.vfx", IntParams: {} } };
  for (const [name, y] of [["eyeball_l", 0.03], ["eyeball_r", -0.03]] as const) {
    const eyeball = new Object3D();
    eyeball.name = name;
    eyeball.position.set(0, y, 1.6);
    model.add(eyeball);
    const surface = new Mesh(new SphereGeometry(RADIUS, 24, 16), material);
    surface.position.set(0, y, 1.6);
    model.add(surface);
  }
  return model;
}

describe("agent eyes", () => {
  it("finds the centre of a spherical eye at the bone", () => {
    const sphere = new SphereGeometry(RADIUS, 32, 24);
    const position = sphere.getAttribute("position");
    const index = sphere.getIndex()!;
    const triangles = [];
    for (let i = 0; i < index.count; i += 3) {
      triangles.push([0, 1, 2].map((k) => new Vector3().fromBufferAttribute(position, index.getX(i + k))));
    }
    const centre = eyeCentre(triangles, RADIUS);
    expect(centre).not.toBeNull();
    expect(centre!.length()).toBeLessThan(RADIUS * 0.1);
    expect(eyeCentre([], RADIUS)).toBeNull();
  });

  // The front of a sphere (+X) has UV (0.5, 0.5); the map's three columns are red, green and blue.
  function sphereTriangles(map: DataTexture | null, colour = new Color(1, 1, 1)): EyeTriangle[] {
    const sphere = new SphereGeometry(RADIUS, 32, 24);
    const position = sphere.getAttribute("position");
    const uv = sphere.getAttribute("uv") as BufferAttribute;
    const index = sphere.getIndex()!;
    const material = new MeshStandardMaterial({ map, color: colour });
    const triangles: EyeTriangle[] = [];
    for (let i = 0; i < index.count; i += 3) {
      const ids = [0, 1, 2].map((k) => index.getX(i + k));
      triangles.push({ points: ids.map((at) => new Vector3().fromBufferAttribute(position, at)), uvs: ids.map((at) => new Vector2().fromBufferAttribute(uv, at)), material });
    }
    return triangles;
  }
  const columns = () => {
    const texture = new DataTexture(new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255]), 3, 1, RGBAFormat);
    texture.colorSpace = SRGBColorSpace;
    return texture;
  };
  const shifted = () => {
    const texture = columns();
    texture.offset.set(1 / 3, 0);
    return texture;
  };

  it.each([
    ["the texel under the front hit", columns, new Color(1, 1, 1), [0, 1, 0]],
    ["through the texture's own transform", shifted, new Color(1, 1, 1), [0, 0, 1]],
    ["times the material colour", columns, new Color(0.5, 0.5, 0.5), [0, 0.5, 0]],
    ["the material colour without a map", () => null, new Color(0.25, 0.5, 1), [0.25, 0.5, 1]],
  ])("samples the sclera colour as %s", (_, map, colour, expected) => {
    const sclera = scleraColour(sphereTriangles(map(), colour), RADIUS);
    expect(sclera.toArray().map((value) => Number(value.toFixed(4)))).toEqual(expected);
  });

  it("keeps the fixed sclera colour without a surface in front", () => {
    expect(scleraColour([], RADIUS).toArray()).toEqual([0.65, 0.55, 0.5]);
  });

  it("adds one pivot per eye, once over two loads", async () => {
    const model = agent(true);
    await addEyeMaterials(model, null, { preview: true });
    await addEyeMaterials(model, null, { preview: true });
    for (const [name, letter] of [["eyeball_l", "l"], ["eyeball_r", "r"]]) {
      const pivots = model.getObjectByName(name)!.children.filter((child) => child.name.startsWith("VelmoraIrisGaze"));
      expect(pivots.map((pivot) => [pivot.name, pivot.userData.authoredEye])).toEqual([[`VelmoraIrisGaze_${letter}`, true]]);
    }
  });

  it("leaves a character without eyeball materials alone", async () => {
    const model = agent(false);
    await addEyeMaterials(model, null, { preview: true });
    expect(model.getObjectByName("VelmoraIrisGaze_l")).toBeUndefined();
  });

  it("takes defaults for missing or non-finite parameters and clamps the rest", () => {
    expect(eyeParameters(undefined)).toEqual({ radius: 0.6 * 0.0254, irisSize: 0.031, pupil: 0.143 });
    const clamped = eyeParameters({ vmat: { FloatParams: { g_flEyeBallRadius1: 2, g_flEyeIrisSize1: "NaN", g_flEyePupilSize1: 0.001 } } });
    expect(clamped).toEqual({ radius: 0.75 * 0.0254, irisSize: 0.031, pupil: 0.025 });
  });
});
