// A sticker shown as an item of its own: the sticker sheet with a soft bulge on its release liner.
import { Group, Mesh, MeshStandardMaterial, PlaneGeometry } from "three";
import { RoundedBoxGeometry } from "three/examples/jsm/geometries/RoundedBoxGeometry.js";
import type { ServerContext } from "../../shared/modelCommands";
import { buildStickerMaterial } from "./stickerMaterial";

/** Width over height of the material's colour image; 1 when it has no size. */
export function stickerAspect(material: MeshStandardMaterial): number {
  const image = material.map?.image as { width?: number; height?: number } | undefined;
  const width = image?.width ?? 0;
  const height = image?.height ?? 0;
  return width > 0 && height > 0 ? width / height : 1;
}

/** The sheet: a plane of the image's proportions, raised towards its middle. */
export function stickerSheet(aspect: number): PlaneGeometry {
  const width = Math.min(1, aspect);
  const height = Math.min(1, 1 / aspect);
  const sheet = new PlaneGeometry(width, height, 12, 12);
  const position = sheet.getAttribute("position");
  for (let index = 0; index < position.count; index += 1) {
    const bulge = 0.008 * Math.cos((Math.PI * position.getX(index)) / width) * Math.cos((Math.PI * position.getY(index)) / height);
    position.setZ(index, bulge);
  }
  sheet.computeVertexNormals();
  return sheet;
}

export async function buildStickerItemModel(id: string, name: string | undefined, wear: number, source: ServerContext): Promise<Group> {
  const material = await buildStickerMaterial({ id, wear }, name, source);
  material.depthWrite = true;
  const aspect = stickerAspect(material);
  const sheet = new Mesh(stickerSheet(aspect), material);
  sheet.name = name ?? id;
  const { width, height } = sheet.geometry.parameters;
  const liner = new Mesh(
    new RoundedBoxGeometry(1.015 * width, 1.015 * height, 0.012, 3, 0.027),
    new MeshStandardMaterial({ name: "Release liner", color: "#9c9c96", roughness: 0.93, envMapIntensity: 0.25 }),
  );
  liner.name = "Release liner";
  liner.position.z = -0.007;
  const group = new Group();
  group.name = name ?? id;
  group.add(liner, sheet);
  if (typeof material.userData.nativeStickerError === "string") group.userData.nativeStickerError = material.userData.nativeStickerError;
  return group;
}
