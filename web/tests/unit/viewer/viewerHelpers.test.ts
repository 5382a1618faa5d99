import { BoxGeometry, Group, Mesh, MeshStandardMaterial, Object3D } from "three";
import { describe, expect, it } from "vitest";
import { lowerAgentKnife } from "../../../src/viewer/models/agentKnife";
import { readDemoModelEntry, resolveDemoModelUrl, pickClips } from "../../../src/viewer/models/demoModels";
import { disposeModel } from "../../../src/viewer/models/disposeModel";
import { DownloadEstimator } from "../../../src/viewer/models/downloadEstimate";
import { layOutGlovePair } from "../../../src/viewer/models/glovePair";
import { AnimationClip } from "three";

describe("readDemoModelEntry", () => {
  it.each([
    ["not an object", "x", null],
    ["an array", [], null],
    ["blank url", { url: "  " }, null],
    ["minimal", { url: "./a.glb" }, { url: "./a.glb" }],
    [
      "drops invalid fields",
      { url: "a.glb", scale: 0, position: [1, 2], rotation: [0, Infinity, 0], cameraFov: 120, idleClip: 3, inspectClip: "x" },
      { url: "a.glb", inspectClip: "x" },
    ],
    [
      "keeps valid fields",
      { url: "a.glb", scale: 2, cameraPosition: [0, 0, 0], cameraTarget: [0, 0, 1], cameraFov: 52 },
      { url: "a.glb", scale: 2, cameraPosition: [0, 0, 0], cameraTarget: [0, 0, 1], cameraFov: 52 },
    ],
  ])("%s", (_name, input, expected) => {
    expect(readDemoModelEntry(input)).toEqual(expected);
  });
});

describe("resolveDemoModelUrl", () => {
  const assets = new URL("https://velmora.example/app/assets/");
  it.each([
    ["./stiletto.glb", "https://velmora.example/app/assets/stiletto.glb"],
    ["models/knife.glb", "https://velmora.example/app/assets/models/knife.glb"],
    ["../index.glb", null],
    ["%2e%2e/index.glb", null],
    ["https://other.example/app/assets/x.glb", null],
    ["./manifest.json", null],
  ])("%s", (url, expected) => {
    expect(resolveDemoModelUrl(url, assets)?.href ?? null).toBe(expected);
  });
});

describe("pickClips", () => {
  const clips = ["draw", "Idle_Loop", "LookAt02", "inspect_long"].map((name) => new AnimationClip(name, 1, []));
  it("finds clips by name or by pattern", () => {
    expect(pickClips(clips, {})).toMatchObject({ clip: { name: "LookAt02" }, idle: { name: "Idle_Loop" } });
    expect(pickClips(clips, { inspectClip: "inspect_long", idleClip: "draw" })).toMatchObject({ clip: { name: "inspect_long" }, idle: { name: "draw" } });
    expect(pickClips(clips, { inspectClip: "missing" }).clip).toBeNull();
  });
});

describe("lowerAgentKnife", () => {
  it.each([
    [42, -0.024],
    [59, -0.024],
    [500, -0.024],
    [526, -0.024],
    [527, 0],
    [7, 0],
    [null, 0],
  ])("definition %s", (index, dy) => {
    const node = new Object3D();
    lowerAgentKnife(node, index);
    expect(node.position.y).toBeCloseTo(dy, 9);
  });

  it("moves along the node's own Y axis", () => {
    const node = new Object3D();
    node.rotation.z = Math.PI / 2;
    lowerAgentKnife(node, 515);
    expect(node.position.x).toBeCloseTo(0.024, 9);
  });
});

function glovePair(gap: number) {
  const root = new Group();
  const material = new MeshStandardMaterial();
  const shared = new BoxGeometry(0.1, 0.2, 0.05);
  const left = new Mesh(shared, material);
  const right = new Mesh(shared, material);
  left.position.x = -gap / 2;
  right.position.x = gap / 2;
  root.add(left, right);
  return { root, shared };
}

describe("layOutGlovePair", () => {
  it("splits two gloves into two placed groups", () => {
    const { root } = glovePair(0.3);
    layOutGlovePair(root);
    expect(root.children.map((child) => child.name)).toEqual(["Glove 1", "Glove 2"]);
    const [first, second] = root.children;
    expect(first.position.x).toBeCloseTo(-0.1 * 0.84, 6);
    expect(second.position.x).toBeCloseTo(0.1 * 0.84, 6);
    expect(second.rotation.toArray().slice(0, 3)).toEqual([-0.16, 0.24, -0.44 + 0.13]);
  });

  it("leaves gloves that are not clearly apart as loaded", () => {
    const { root } = glovePair(0.05);
    const before = root.children.slice();
    layOutGlovePair(root);
    expect(root.children).toEqual(before);
  });

  it("keeps geometry that a mesh outside the gloves still uses", () => {
    const scene = new Group();
    const { root, shared } = glovePair(0.3);
    const elsewhere = new Mesh(shared, new MeshStandardMaterial());
    scene.add(root, elsewhere);
    let released = false;
    shared.addEventListener("dispose", () => (released = true));
    layOutGlovePair(root);
    expect(root.children).toHaveLength(2);
    expect(released).toBe(false);
    disposeModel(root);
    expect(released).toBe(false);
    disposeModel(scene);
    expect(released).toBe(true);
  });
});

describe("DownloadEstimator", () => {
  it("waits 1.5 s, then smooths the rate", () => {
    const estimator = new DownloadEstimator();
    expect(estimator.report({ received: 0, total: 10_000 }, 0)?.seconds).toBeNull();
    expect(estimator.report({ received: 1000, total: 10_000 }, 1000)?.seconds).toBeNull();
    // Rate 1000 B/s, then 0.65 × 1000 + 0.35 × 2000 = 1350 B/s; 6000 B left → 5 s.
    expect(estimator.report({ received: 4000, total: 10_000 }, 2500)?.seconds).toBe(Math.ceil(6000 / 1350));
  });

  it("restarts when received goes backwards and gives nothing without a total", () => {
    const estimator = new DownloadEstimator();
    estimator.report({ received: 0, total: 100 }, 0);
    estimator.report({ received: 50, total: 100 }, 2000);
    expect(estimator.report({ received: 10, total: 100 }, 3000)?.seconds).toBeNull();
    expect(estimator.report({ received: 20, total: null }, 4000)?.seconds).toBeNull();
    expect(estimator.report(null, 5000)).toBeNull();
  });
});
