import { Euler, Group, Matrix4, Mesh, MeshBasicMaterial, MeshStandardMaterial, PlaneGeometry, SphereGeometry, Texture, Vector3 } from "three";
import { DecalGeometry } from "three/examples/jsm/geometries/DecalGeometry.js";
import { nearbyTriangles } from "../../../src/viewer/stickers/stickerDecal";
import { describe, expect, it } from "vitest";
import { dragRotation, placementCursor, randomFraction, wheelRotation, wrapDegrees } from "../../../src/viewer/accessories/placementPointer";
import { TRANSFER_KEY, playStickerTransfer, stickerGhostMaterial, transferProgress, transferSlots } from "../../../src/viewer/stickers/stickerTransfer";

describe("placement pointer rules", () => {
  it.each([
    ["wraps past 180", 190, -170],
    ["keeps 180", 180, 180],
    ["keeps −180", -180, -180],
    ["wraps past −180", -200, 160],
    ["several turns", 725, 5],
  ])("%s", (_name, degrees, wrapped) => {
    expect(wrapDegrees(degrees)).toBeCloseTo(wrapped, 9);
  });

  it.each([
    ["0.6° a pixel", 10, 50, false, 40],
    ["Shift snaps to 15° steps", 10, 20, true, 15],
    ["snapped and wrapped", 170, 30, true, -165],
  ])("drag: %s", (_name, start, dx, shift, rotation) => {
    expect(dragRotation(start, dx, shift)).toBeCloseTo(rotation, 9);
  });

  it.each([
    ["5° a notch", 0, 120, false, 5],
    ["1° with Shift, the other way", 0, -3, true, -1],
    ["no movement", 12, 0, false, 12],
    ["wraps", 178, 100, false, -177],
  ])("wheel: %s", (_name, current, deltaY, shift, rotation) => {
    expect(wheelRotation(current, deltaY, shift)).toBe(rotation);
  });

  it.each([
    [{ dragging: true, sticker: true, rotate: true, overSurface: false }, "grabbing"],
    [{ dragging: false, sticker: true, rotate: true, overSurface: true }, "ew-resize"],
    [{ dragging: false, sticker: false, rotate: true, overSurface: true }, "crosshair"],
    [{ dragging: false, sticker: true, rotate: false, overSurface: false }, "not-allowed"],
  ] as const)("cursor %#", (state, cursor) => {
    expect(placementCursor(state)).toBe(cursor);
  });

  it("random points lie between 0.25 and 0.75", () => {
    expect([randomFraction(() => 0), randomFraction(() => 0.5), randomFraction(() => 0.999)]).toEqual([0.25, 0.5, expect.closeTo(0.7495, 9)]);
  });
});

describe("sticker transfer", () => {
  it.each([
    [0, 0, 0],
    [0.2, 0.5, 0.72],
    [0.4, 1, 0],
    [-1, 0, 0],
  ])("after %s s the progress is %s", (elapsed, progress, shine) => {
    const at = transferProgress(elapsed);
    expect(at.progress).toBeCloseTo(progress, 9);
    expect(at.shine).toBeCloseTo(shine, 9);
  });

  it("swaps standard materials for transfer copies and puts them back when it ends", () => {
    const original = new MeshStandardMaterial({ map: new Texture() });
    original.customProgramCacheKey = () => "holo";
    const other = new MeshBasicMaterial();
    const group = new Group();
    const decals = [new Mesh(new PlaneGeometry(), original), new Mesh(new PlaneGeometry(), original), new Mesh(new PlaneGeometry(), other)];
    group.add(...decals);
    const transfer = playStickerTransfer(group, false);
    const copy = decals[0].material as MeshStandardMaterial;
    expect(copy).not.toBe(original);
    expect(decals[1].material).toBe(copy);
    expect(decals[2].material).toBe(other);
    expect(copy.transparent).toBe(true);
    expect(copy.customProgramCacheKey()).toBe(`holo${TRANSFER_KEY}`);
    let disposed = 0;
    copy.addEventListener("dispose", () => (disposed += 1));
    let textureDisposed = false;
    original.map?.addEventListener("dispose", () => (textureDisposed = true));
    // Non-finite and negative steps count as nothing.
    expect([transfer.update(Number.NaN), transfer.update(-1), transfer.update(0.2)]).toEqual([true, true, true]);
    expect(transfer.update(0.25)).toBe(false);
    expect(decals.map((decal) => decal.material)).toEqual([original, original, other]);
    expect([disposed, textureDisposed]).toEqual([1, false]);
  });

  it("does nothing under reduced motion", () => {
    const material = new MeshStandardMaterial();
    const mesh = new Mesh(new PlaneGeometry(), material);
    const transfer = playStickerTransfer(mesh, true);
    expect([mesh.material === material, transfer.update(0.1)]).toEqual([true, false]);
  });

  it("patches the fragment shader after the opaque chunk; the sweep needs a colour map", () => {
    const compile = (material: MeshStandardMaterial) => {
      const shader = { uniforms: {}, fragmentShader: "#include <common>\nvoid main() {\n#include <opaque_fragment>\n}", vertexShader: "" };
      stickerGhostMaterial(material).onBeforeCompile(shader as never, undefined as never);
      return shader;
    };
    const mapped = compile(new MeshStandardMaterial({ map: new Texture() }));
    expect(mapped.fragmentShader.indexOf("transferSilver")).toBeGreaterThan(mapped.fragmentShader.indexOf("#include <opaque_fragment>"));
    expect(mapped.fragmentShader).toContain("transferBand");
    expect(mapped.uniforms).toMatchObject({ velmoraTransferProgress: { value: 0 } });
    expect(compile(new MeshStandardMaterial()).fragmentShader).not.toContain("transferBand");
  });

  it("plays for new stickers and for changed ids, rotations and placements only", () => {
    const at = (point: number) => ({ point: [point, 0, 0], normal: [0, 1, 0] });
    const before = [{ id: "sticker-1", rotation: 0, placement: at(0) }, { id: "sticker-2", rotation: 0 }, null, { id: "sticker-4", rotation: 5 }, { id: "sticker-5", rotation: 0 }];
    const after = [{ id: "sticker-1", rotation: 0, placement: at(0) }, { id: "sticker-2", rotation: 0, placement: at(1) }, { id: "sticker-3", rotation: 0 }, { id: "sticker-4", rotation: 6 }, null];
    expect(transferSlots(before, after)).toEqual([1, 2, 3]);
  });
});

describe("decal neighbourhood", () => {
  it("keeps only the triangles that may touch the decal, in the mesh's own frame", () => {
    // 40 strips of 2 triangles along X from 0 to 4; the mesh is moved by 10 along X.
    const mesh = new Mesh(new PlaneGeometry(4, 0.1, 40, 1).translate(2, 0, 0));
    mesh.position.x = 10;
    mesh.updateMatrixWorld(true);
    const near = nearbyTriangles(mesh, new Vector3(10.05, 0, 0), 0.05);
    const xs = Array.from({ length: near!.geometry.getAttribute("position").count }, (_, at) => near!.geometry.getAttribute("position").getX(at));
    expect(near!.geometry.getAttribute("position").count).toBe(2 * 2 * 3);
    expect(Math.max(...xs)).toBeCloseTo(0.2, 6);
    expect(near!.geometry.getAttribute("normal").count).toBe(12);
    expect(nearbyTriangles(mesh, new Vector3(0, 5, 0), 0.05)).toBeNull();
  });

  it("follows a geometry whose positions changed since the last sticker", () => {
    const mesh = new Mesh(new PlaneGeometry(4, 0.1, 40, 1).translate(2, 0, 0));
    mesh.updateMatrixWorld(true);
    expect(nearbyTriangles(mesh, new Vector3(-1.95, 0, 0), 0.05)).toBeNull();
    mesh.geometry.translate(-2, 0, 0);
    expect(nearbyTriangles(mesh, new Vector3(-1.95, 0, 0), 0.05)!.geometry.getAttribute("position").count).toBe(2 * 2 * 3);
  });

  it("leaves out only triangles the projector clips away on a long strip, at every block's end", () => {
    // Rows of 1024 triangles, in blocks of 64 along X (4 units a block).
    const strip = new Mesh(new PlaneGeometry(64, 1, 512, 8));
    strip.updateMatrixWorld(true);
    const orientation = new Euler(0, 0, 0.3);
    const boxSize = new Vector3(0.5, 0.5, 0.1);
    for (const x of [-28.26, -28, -27.74, 0.25, 4.3, 31.8]) {
      const point = new Vector3(x, 0.2, 0);
      const box = { toBox: new Matrix4().makeRotationFromEuler(orientation).setPosition(point).invert(), half: boxSize.clone().multiplyScalar(0.5) };
      const whole = new DecalGeometry(strip, point, orientation, boxSize);
      const cut = new DecalGeometry(nearbyTriangles(strip, point, 0.5 * boxSize.length(), box)!, point, orientation, boxSize);
      expect(Array.from(cut.getAttribute("position").array)).toEqual(Array.from(whole.getAttribute("position").array));
      expect(whole.getAttribute("position").count).toBeGreaterThan(0);
    }
  });

  // A moved, turned and stretched ball; decal boxes across it, on an edge of its triangles, and beside it.
  it.each([
    ["across the top", new Vector3(0.2, 1.9, 0.3), new Euler(-Math.PI / 2, 0, 0.4), 0.5],
    ["tilted on the side", new Vector3(1.4, 0.4, -0.5), new Euler(0.3, 1.1, -0.2), 0.3],
    ["larger than the ball's width", new Vector3(0, 0, 1.2), new Euler(0, 0, 0), 3],
    ["beside it", new Vector3(6, 0, 0), new Euler(0, 0, 0), 0.5],
  ])("leaves out only triangles the projector clips away: %s", (_name, point, orientation, size) => {
    const mesh = new Mesh(new SphereGeometry(1, 24, 16));
    mesh.position.set(0.3, 0.5, -0.2);
    mesh.rotation.set(0.2, 0.5, 0.1);
    mesh.scale.set(1.5, 1.2, 1);
    mesh.updateMatrixWorld(true);
    const boxSize = new Vector3(size, size, 0.21 * size);
    const box = { toBox: new Matrix4().makeRotationFromEuler(orientation).setPosition(point).invert(), half: boxSize.clone().multiplyScalar(0.5) };
    const whole = new DecalGeometry(mesh, point, orientation, boxSize);
    const near = nearbyTriangles(mesh, point, 0.5 * boxSize.length(), box);
    const cut = near ? new DecalGeometry(near, point, orientation, boxSize) : null;
    for (const name of ["position", "normal", "uv"]) {
      expect(Array.from(cut?.getAttribute(name)?.array ?? [])).toEqual(Array.from(whole.getAttribute(name)?.array ?? []));
    }
    const sphereCut = nearbyTriangles(mesh, point, 0.5 * boxSize.length());
    if (near) expect(near.geometry.getAttribute("position").count).toBeLessThan(sphereCut!.geometry.getAttribute("position").count);
  });
});
