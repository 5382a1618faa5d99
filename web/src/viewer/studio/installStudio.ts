// Installs the studio lighting on a renderer and scene and gives back a restore operation.
import { ACESFilmicToneMapping, Euler, SRGBColorSpace, type Scene, type WebGLRenderer } from "three";
import { studioEnvironmentMap } from "./studioEnvironmentMap";
import { buildStudioLights, studioLight } from "./studioLight";

/** Environment, intensity, tone mapping and lights; every previous value comes back on restore. */
export function installStudioEnvironment(renderer: WebGLRenderer, scene: Scene): () => void {
  const previous = {
    environment: scene.environment,
    environmentIntensity: scene.environmentIntensity,
    environmentRotation: scene.environmentRotation.clone(),
    toneMapping: renderer.toneMapping,
    toneMappingExposure: renderer.toneMappingExposure,
    outputColorSpace: renderer.outputColorSpace,
  };
  const environment = studioEnvironmentMap(renderer);
  const lights = buildStudioLights();

  scene.environment = environment.texture;
  scene.environmentIntensity = studioLight.environmentIntensity;
  scene.environmentRotation = new Euler(0, 0, 0);
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = studioLight.exposure;
  renderer.outputColorSpace = SRGBColorSpace;
  scene.add(lights);

  return () => {
    scene.remove(lights);
    if (scene.environment === environment.texture) scene.environment = previous.environment;
    scene.environmentIntensity = previous.environmentIntensity;
    scene.environmentRotation = previous.environmentRotation;
    renderer.toneMapping = previous.toneMapping;
    renderer.toneMappingExposure = previous.toneMappingExposure;
    renderer.outputColorSpace = previous.outputColorSpace;
    environment.dispose();
  };
}
