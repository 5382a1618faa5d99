import { Euler, PerspectiveCamera, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { placeHint } from "../../../src/viewer/inspect/CameraHint";
import { cameraDirection, dampTowards, demoCameraOffset, demoFov, orbitKey, zoomTarget, type PlacementSubject } from "../../../src/viewer/inspect/viewFrame";

const weapon: PlacementSubject = { kind: "other", verticalAxis: false };
const upright: PlacementSubject = { kind: "other", verticalAxis: true };

describe("camera placement of the third-person view", () => {
  it.each([
    ["initial weapon", "initial", weapon, [0.62, 1.26, 6.1]],
    ["initial with a vertical axis", "initial", upright, [6.1, 1.26, 0.62]],
    ["initial agent", "initial", { kind: "agent", verticalAxis: false }, [3.2, 0.95, 5.25]],
    ["initial pet", "initial", { kind: "pet", verticalAxis: true }, [4.25, 1.26, 4.45]],
    ["initial chicken egg is placed like an item", "initial", { kind: "egg", verticalAxis: false }, [0.62, 1.26, 6.1]],
    ["left", "left", weapon, [0.62, 0.7, 6.1]],
    ["right turns the side sign", "right", weapon, [-0.62, 0.7, -6.1]],
    ["right with a vertical axis", "right", upright, [-6.1, 0.7, -0.62]],
    ["top", "top", upright, [0.04, 6.2, 0.05]],
  ] as const)("%s", (_name, angle, subject, offset) => expect(cameraDirection(angle, subject)).toEqual(offset));
});

describe("demo knife framing", () => {
  // The demo knife's bounds as the view holds them: 3.55 long, turned 1.03 about the view axis.
  const half = new Vector3(0.22, 1.775, 0.1);
  const corners = [-1, 1].flatMap((x) => [-1, 1].flatMap((y) => [-1, 1].map((z) => new Vector3(x * half.x, y * half.y, z * half.z).applyEuler(new Euler(0, 0, 1.03)))));

  it.each([
    ["a wide stage", 1600, 700],
    ["the default window's stage", 1081, 619],
    ["a narrow stage", 360, 900],
  ])("keeps the whole knife in %s from every angle, with a margin", (_name, width, height) => {
    for (const angle of ["initial", "left", "right", "top"] as const) {
      const camera = new PerspectiveCamera(demoFov(width, height), width / height, 0.015, 1600);
      camera.position.set(...demoCameraOffset(angle, half.length(), width, height));
      camera.lookAt(0, 0, 0);
      camera.updateMatrixWorld();
      const extent = Math.max(...corners.map((corner) => corner.clone().project(camera)).flatMap((point) => [Math.abs(point.x), Math.abs(point.y)]));
      expect(extent, angle).toBeLessThan(0.95);
      expect(extent, angle).toBeGreaterThan(0.5);
    }
  });
});

describe("panel zoom", () => {
  it.each([
    ["figures keep their size", 1.6, 0.28, true, 1],
    ["a wide view without panel", 1.6, 0, false, 1],
    ["a wide view with the widest panel offset", 1.6, 0.28, false, Math.min(1, Math.max(0.55, (1.6 * 0.44) / 1.05))],
    ["a tall view is floored at 0.55", 0.5, 0.28, false, 0.55],
  ] as const)("%s", (_name, aspect, offset, keeps, zoom) => expect(zoomTarget(aspect, offset, keeps)).toBeCloseTo(zoom, 9));

  it("damps towards its target, with the frame time capped, and snaps when close or reduced", () => {
    expect(dampTowards(0, 1, 1, false)).toBeCloseTo(1 - Math.exp(-16 * 0.05), 9);
    expect(dampTowards(0.9995, 1, 0.016, false)).toBe(1);
    expect(dampTowards(0, 1, 0.016, true)).toBe(1);
  });
});

describe("camera keys", () => {
  it.each([
    ["ArrowLeft", { azimuth: 0.14, polar: 0, distance: 1 }],
    ["ArrowDown", { azimuth: 0, polar: 0.14, distance: 1 }],
    ["=", { azimuth: 0, polar: 0, distance: 1 / 1.12 }],
    ["_", { azimuth: 0, polar: 0, distance: 1.12 }],
    ["a", null],
  ])("%s", (key, move) => expect(orbitKey({ key, altKey: false, ctrlKey: false, metaKey: false }, 0.14, 1.12)).toEqual(move));

  it("leave modified keys to the page", () => {
    expect(orbitKey({ key: "ArrowLeft", altKey: false, ctrlKey: true, metaKey: false }, 0.14, 1.12)).toBeNull();
  });
});

describe("camera hint placement", () => {
  const view = { width: 800, height: 600 };
  const hint = { width: 200, height: 40 };
  it.each([
    ["centred over the point", [0, 0, 0.5], { x: 400, y: 288 }],
    ["kept clear of the left edge", [-1, 0, 0.5], { x: 112, y: 288 }],
    ["kept below the top", [0, 1, 0.5], { x: 400, y: 52 }],
    ["kept 90 px above the bottom", [0, -1, 0.5], { x: 400, y: 510 }],
    ["hidden off screen", [1.2, 0, 0.5], null],
    ["hidden behind the camera", [0, 0, 1.2], null],
  ] as const)("%s", (_name, [x, y, z], placed) => expect(placeHint(new Vector3(x, y, z), view, hint)).toEqual(placed));
});
