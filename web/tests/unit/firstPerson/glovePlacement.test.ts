import { BoxGeometry, Group, Mesh, MeshStandardMaterial } from "three";
import { describe, expect, it } from "vitest";
import { gloveBox, glovePlacementDistance } from "../../../src/viewer/firstPerson/GlovePlacementCamera";

describe("glove placement camera", () => {
  it("fits the gloves by the narrower half angle, the panel narrowing the width down to 0.44", () => {
    const vertical = (0.1 / Math.sin((52 * Math.PI) / 360)) * 1.18;
    expect(glovePlacementDistance(0.1, 52, 2, 0)).toBeCloseTo(vertical, 9);
    const narrow = Math.atan(Math.tan((52 * Math.PI) / 360) * 0.5);
    expect(glovePlacementDistance(0.1, 52, 0.5, 0)).toBeCloseTo((0.1 / Math.sin(narrow)) * 1.18, 9);
    const panel = Math.atan(Math.tan((52 * Math.PI) / 360) * 1.2 * 0.44);
    expect(glovePlacementDistance(0.1, 52, 1.2, -0.4)).toBeCloseTo((0.1 / Math.sin(panel)) * 1.18, 9);
  });

  it("frames the glove meshes and leaves out bare arms, hidden meshes and the weapon", () => {
    const model = new Group();
    const part = (name: string, material: string, x: number, visible = true) => {
      const mesh = new Mesh(new BoxGeometry(0.1, 0.1, 0.1), new MeshStandardMaterial({ name: material }));
      mesh.name = name;
      mesh.position.x = x;
      mesh.visible = visible;
      return mesh;
    };
    const gloves = new Group();
    gloves.name = "VelmoraGloves";
    gloves.add(part("glove", "glove_sporty", 0), part("sleeve", "bare_arm_skin", 5));
    model.add(gloves, part("loose glove", "glove_sporty_2", 1), part("hidden glove", "glove_x", -5, false), part("weapon", "weapon_ak47", 9));
    model.position.set(0, 2, 0);
    model.updateMatrixWorld(true);
    const box = gloveBox(model);
    expect(box.min.toArray().map((v) => Number(v.toFixed(6)))).toEqual([-0.05, 1.95, -0.05]);
    expect(box.max.toArray().map((v) => Number(v.toFixed(6)))).toEqual([1.05, 2.05, 0.05]);
  });
});
