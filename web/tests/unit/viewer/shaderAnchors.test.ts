import { ShaderChunk, ShaderLib } from "three";
import { describe, expect, it } from "vitest";
import { SHADER_ANCHORS } from "../../../src/viewer/finish/shaderCode";

// The finish stages are inserted next to these chunks; a three.js upgrade that renames or drops
// one must fail here rather than draw models without their finish.
describe("shader anchors in the pinned three.js", () => {
  it.each(SHADER_ANCHORS.vertex)("standard vertex shader has %s", (chunk) => {
    expect(ShaderLib.physical.vertexShader).toContain(chunk);
  });
  it.each(SHADER_ANCHORS.fragment)("standard fragment shader has %s", (chunk) => {
    expect(ShaderLib.physical.fragmentShader).toContain(chunk);
  });
  it("the chunks still declare what the stages read and write", () => {
    expect(ShaderChunk.roughnessmap_fragment).toContain("float roughnessFactor");
    expect(ShaderChunk.metalnessmap_fragment).toContain("float metalnessFactor");
    expect(ShaderChunk.map_fragment).toContain("vMapUv");
    expect(ShaderChunk.begin_vertex).toContain("vec3 transformed");
    const fragment = ShaderLib.physical.fragmentShader;
    expect(fragment.indexOf("#include <map_fragment>")).toBeLessThan(fragment.indexOf("#include <roughnessmap_fragment>"));
    expect(fragment).toMatch(/vec3 totalSpecular[\s\S]*#include <transmission_fragment>/);
  });
});
