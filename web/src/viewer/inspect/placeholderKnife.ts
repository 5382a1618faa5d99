// A stand-in knife for the demo view while the carried demo files are missing: extruded blade and
// handle outlines; the blade's material carries the demo finish's name so the finish can take it.
import {
  DataTexture,
  ExtrudeGeometry,
  Group,
  Mesh,
  MeshStandardMaterial,
  RGBAFormat,
  RepeatWrapping,
  SRGBColorSpace,
  Shape,
} from "three";
import { BLACK_PEARL_MATERIAL } from "../finish/blackPearl";

function bladeTexture(): DataTexture {
  const side = 64;
  const data = new Uint8Array(side * side * 4);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      // A brushed-steel ramp: lighter towards the edge, faint streaks along the blade.
      const streak = 10 * Math.sin(y * 1.7 + Math.sin(x * 0.3) * 2);
      const value = Math.round(150 + (x / side) * 70 + streak);
      const at = (y * side + x) * 4;
      data[at] = data[at + 1] = value;
      data[at + 2] = Math.min(255, value + 12);
      data[at + 3] = 255;
    }
  }
  const texture = new DataTexture(data, side, side, RGBAFormat);
  texture.name = "placeholder-blade";
  texture.colorSpace = SRGBColorSpace;
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.needsUpdate = true;
  return texture;
}

function bladeShape(): Shape {
  const shape = new Shape();
  shape.moveTo(0, -0.09);
  shape.lineTo(1.55, -0.05);
  shape.quadraticCurveTo(2.1, 0.0, 2.35, 0.12);
  shape.quadraticCurveTo(1.9, 0.13, 1.4, 0.11);
  shape.lineTo(0, 0.1);
  shape.closePath();
  return shape;
}

function handleShape(): Shape {
  const shape = new Shape();
  shape.moveTo(0.05, -0.13);
  shape.lineTo(-1.3, -0.11);
  shape.quadraticCurveTo(-1.45, 0, -1.3, 0.11);
  shape.lineTo(0.05, 0.13);
  shape.closePath();
  return shape;
}

export function createPlaceholderKnife(): Group {
  const knife = new Group();
  knife.name = "Placeholder knife";
  const blade = new Mesh(
    new ExtrudeGeometry(bladeShape(), { depth: 0.03, bevelEnabled: true, bevelThickness: 0.012, bevelSize: 0.012, bevelSegments: 2 }),
    new MeshStandardMaterial({ name: BLACK_PEARL_MATERIAL, map: bladeTexture(), metalness: 0.85, roughness: 0.28 }),
  );
  blade.name = "blade";
  const handle = new Mesh(
    new ExtrudeGeometry(handleShape(), { depth: 0.09, bevelEnabled: true, bevelThickness: 0.02, bevelSize: 0.02, bevelSegments: 3 }),
    new MeshStandardMaterial({ name: "handle", color: "#1d2026", metalness: 0.2, roughness: 0.6 }),
  );
  handle.name = "handle";
  handle.position.z = -0.03;
  knife.add(blade, handle);
  return knife;
}
