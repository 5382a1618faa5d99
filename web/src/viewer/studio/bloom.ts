// The bloom composer: scene render, bloom, then tone mapping and colour space in the output pass.
import { HalfFloatType, Vector2, WebGLRenderTarget, type Camera, type Object3D, type Scene, type WebGLRenderer } from "three";
import { EffectComposer } from "three/examples/jsm/postprocessing/EffectComposer.js";
import { OutputPass } from "three/examples/jsm/postprocessing/OutputPass.js";
import { RenderPass } from "three/examples/jsm/postprocessing/RenderPass.js";
import { UnrealBloomPass } from "three/examples/jsm/postprocessing/UnrealBloomPass.js";
import { studioLight } from "./studioLight";

/** 0 … 100 (the bloom preference) → pass strength. */
export function bloomStrength(intensity: number): number {
  const clamped = Number.isFinite(intensity) ? Math.min(100, Math.max(0, intensity)) : 0;
  return (studioLight.bloom.strength * clamped) / 100;
}

export interface StudioBloom {
  composer: EffectComposer;
  bloom: UnrealBloomPass;
  setSize: (width: number, height: number, pixelRatio: number) => void;
  render: () => void;
  /** Starts compiling `object`'s programs as the scene pass draws it (into the composer's target). */
  compile: (object: Object3D) => void;
  dispose: () => void;
}

export function createBloomComposer(renderer: WebGLRenderer, scene: Scene, camera: Camera, intensity: number): StudioBloom {
  const size = renderer.getSize(new Vector2());
  const pixelRatio = renderer.getPixelRatio();
  const target = new WebGLRenderTarget(Math.max(1, size.x * pixelRatio), Math.max(1, size.y * pixelRatio), {
    type: HalfFloatType,
    samples: Math.min(renderer.capabilities.maxSamples, 4),
  });
  const composer = new EffectComposer(renderer, target);
  const renderPass = new RenderPass(scene, camera);
  const { radius, threshold } = studioLight.bloom;
  const bloom = new UnrealBloomPass(new Vector2(size.x, size.y), bloomStrength(intensity), radius, threshold);
  const output = new OutputPass();
  composer.addPass(renderPass);
  composer.addPass(bloom);
  composer.addPass(output);
  return {
    composer,
    bloom,
    setSize: (width, height, ratio) => {
      composer.setPixelRatio(ratio);
      composer.setSize(width, height);
    },
    render: () => {
      renderPass.camera = camera;
      composer.render();
    },
    compile: (object) => {
      const previous = renderer.getRenderTarget();
      renderer.setRenderTarget(composer.readBuffer);
      renderer.compile(object, camera, scene);
      renderer.setRenderTarget(previous);
    },
    dispose: () => {
      bloom.dispose();
      output.dispose();
      composer.dispose();
    },
  };
}
