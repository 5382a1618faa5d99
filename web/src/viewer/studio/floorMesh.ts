// The studio floor: a fading grid with a broad soft shadow and contact shadows under the feet,
// drawn only on render layer 5 so transparent screenshots can leave it out.
import { Color, DoubleSide, Mesh, PlaneGeometry, ShaderMaterial, Vector2, Vector3, type Object3D } from "three";

export const FLOOR_LAYER = 5;

export type FloorTheme = "dark" | "white" | "night" | "pink" | "purple";

const LINE_COLOURS: Record<FloorTheme, [string, string]> = {
  dark: ["#97a3b8", "#364251"],
  white: ["#cad6e4", "#53667c"],
  night: ["#82b8ec", "#2b507e"],
  pink: ["#d4a0b8", "#7d3c5d"],
  purple: ["#b7a1d8", "#624386"],
};

export function floorLineColour(theme: string | undefined, backdrop: string | undefined): string {
  const pair = LINE_COLOURS[(theme ?? "dark") as FloorTheme] ?? LINE_COLOURS.dark;
  return backdrop === "neutral" ? pair[1] : pair[0];
}

const smoothstep = (a: number, b: number, x: number) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};

/** Opacity of the floor shadow for a figure whose lower foot is `lift` above the floor. */
export function floorShadowOpacity(lift: number, radius: number): number {
  return radius > 0 ? (1 - smoothstep(0.12, 1.75, lift)) * 0.62 : 0;
}

const vertexShader = /* glsl */ `
varying vec3 vWorld;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  gl_Position = projectionMatrix * viewMatrix * world;
}
`;

const fragmentShader = /* glsl */ `
uniform vec3 lineColour;
uniform vec2 shadowCentre;
uniform vec2 footA;
uniform vec2 footB;
uniform float radius;
uniform float opacity;
uniform float lightShift;
varying vec3 vWorld;
float grid(float pitch) {
  vec2 u = vWorld.xz / pitch;
  vec2 w = max(fwidth(u), vec2(0.001));
  vec2 dist = abs(fract(u - 0.5) - 0.5) / w;
  return (1.0 - smoothstep(0.15, 1.2, min(dist.x, dist.y))) * (1.0 - smoothstep(0.35, 0.83, max(w.x, w.y)));
}
void main() {
  float fade = 1.0 - smoothstep(5.0, 27.0, distance(vWorld, cameraPosition));
  float lines = max(0.17 * grid(0.23), 0.21 * grid(1.15)) * fade;
  vec2 delta = vWorld.xz - shadowCentre - vec2(0.22, -0.35 + lightShift) * radius;
  vec2 stretch = delta / vec2(1.35, 0.76) / max(radius, 0.05);
  float broad = 0.64 * exp(-1.7 * dot(stretch, stretch));
  float contact = 0.75 * (1.0 - smoothstep(0.04, 0.44, min(distance(vWorld.xz, footA), distance(vWorld.xz, footB))));
  float shadow = max(broad, contact) * opacity;
  float alpha = lines * (1.0 - shadow) + shadow;
  vec3 colour = mix(lineColour, vec3(0.018, 0.021, 0.032), shadow / max(alpha, 0.001));
  gl_FragColor = vec4(colour, alpha);
  #include <colorspace_fragment>
}
`;

export interface FloorOptions {
  backdrop?: string;
  theme?: string;
  floor: number;
  feet?: [Object3D, Object3D] | null;
  radius?: number;
  lightRotation?: number;
  center?: [number, number];
}

export interface StudioFloorMesh {
  mesh: Mesh<PlaneGeometry, ShaderMaterial>;
  /** Per frame: follows the feet and the light rotation. */
  update: (options: FloorOptions) => void;
  dispose: () => void;
}

export function createStudioFloor(options: FloorOptions): StudioFloorMesh {
  const material = new ShaderMaterial({
    vertexShader,
    fragmentShader,
    transparent: true,
    depthWrite: false,
    side: DoubleSide,
    toneMapped: false,
    uniforms: {
      lineColour: { value: new Color(floorLineColour(options.theme, options.backdrop)) },
      shadowCentre: { value: new Vector2() },
      footA: { value: new Vector2() },
      footB: { value: new Vector2() },
      radius: { value: 1 },
      opacity: { value: 0 },
      lightShift: { value: 0 },
    },
  });
  const geometry = new PlaneGeometry(180, 180);
  geometry.rotateX(-Math.PI / 2);
  const mesh = new Mesh(geometry, material);
  mesh.name = "Velmora studio floor";
  mesh.renderOrder = -10;
  mesh.layers.set(FLOOR_LAYER);
  mesh.userData.studioAccessory = true;
  const a = new Vector3();
  const b = new Vector3();
  const update = (next: FloorOptions) => {
    const center = next.center ?? [0, 0];
    mesh.position.set(center[0], next.floor, center[1]);
    material.uniforms.lineColour.value.set(floorLineColour(next.theme, next.backdrop));
    if (next.feet) {
      next.feet[0].getWorldPosition(a);
      next.feet[1].getWorldPosition(b);
    } else {
      a.set(0, next.floor + 0.42, 0);
      b.copy(a);
    }
    const radius = next.radius ?? 1;
    const u = material.uniforms;
    u.footA.value.set(a.x, a.z);
    u.footB.value.set(b.x, b.z);
    u.shadowCentre.value.set((a.x + b.x) / 2, (a.z + b.z) / 2);
    u.radius.value = radius;
    u.opacity.value = floorShadowOpacity(Math.max(0, Math.min(a.y, b.y) - next.floor), radius);
    u.lightShift.value = 0.5 * Math.sin(((next.lightRotation ?? 0) * Math.PI) / 180);
  };
  update(options);
  return {
    mesh,
    update,
    dispose: () => {
      geometry.dispose();
      material.dispose();
    },
  };
}
