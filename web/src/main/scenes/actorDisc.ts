// A soft disc under each actor's feet in the loadout's colour, so agents stand out on the floor.
import { Color, DoubleSide, Mesh, PlaneGeometry, ShaderMaterial, type Object3D } from "three";
import { actorFeet } from "./actorGizmo";

const DISC_HEIGHT = 0.002;

/** The disc's radius for an actor's scale. */
export function discRadius(scale: readonly number[]): number {
  return Math.max(0.18, 0.75 * Math.sqrt(scale[0] * scale[2]));
}

const VERTEX = `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;

// Opacity fade² × 0.27, the fade falling from the centre to the edge of the texture square.
const FRAGMENT = `
uniform vec3 color;
varying vec2 vUv;
void main() {
  float fade = 1.0 - smoothstep(0.06, 0.5, distance(vUv, vec2(0.5)));
  gl_FragColor = vec4(color, fade * fade * 0.27);
}`;

export interface ActorDisc {
  mesh: Mesh;
  /** Moves the disc under the root's feet (else its origin), sized for `scale`, in `color`. */
  place: (root: Object3D, scale: readonly number[], color: string) => void;
  dispose: () => void;
}

export function createActorDisc(): ActorDisc {
  const geometry = new PlaneGeometry(2, 2);
  geometry.rotateX(-Math.PI / 2);
  const material = new ShaderMaterial({
    uniforms: { color: { value: new Color() } },
    vertexShader: VERTEX,
    fragmentShader: FRAGMENT,
    transparent: true,
    depthWrite: false,
    side: DoubleSide,
  });
  const mesh = new Mesh(geometry, material);
  mesh.name = "actor-disc";
  mesh.renderOrder = 1;
  mesh.raycast = () => {};
  return {
    mesh,
    place: (root, scale, color) => {
      const feet = actorFeet(root);
      const center = feet?.center ?? root.position;
      mesh.position.set(center.x, DISC_HEIGHT, center.z);
      mesh.scale.setScalar(discRadius(scale));
      (material.uniforms.color.value as Color).set(color);
    },
    dispose: () => {
      geometry.dispose();
      material.dispose();
    },
  };
}
