// The name tag plate: a dark plate with the user's text printed on a light label.
import { BoxGeometry, CanvasTexture, Group, Mesh, MeshStandardMaterial, PlaneGeometry, SRGBColorSpace } from "three";

export function buildNameTag(text: string): Group {
  const canvas = document.createElement("canvas");
  canvas.width = 256;
  canvas.height = 86;
  const context = canvas.getContext("2d");
  if (context) {
    context.fillStyle = "#afa795";
    context.fillRect(0, 0, 256, 86);
    context.fillStyle = "#171512";
    context.font = "bold 28px sans-serif";
    context.textAlign = "center";
    context.textBaseline = "middle";
    context.fillText(text, 128, 45, 238);
  }
  const label = new CanvasTexture(canvas);
  label.colorSpace = SRGBColorSpace;
  const group = new Group();
  group.name = "Name tag";
  const plate = new Mesh(new BoxGeometry(1, 0.33, 0.11), new MeshStandardMaterial({ name: "Name tag plate", color: "#272a31", metalness: 0.38, roughness: 0.46 }));
  const face = new Mesh(
    new PlaneGeometry(0.9, 0.28),
    new MeshStandardMaterial({ name: "Name tag label", map: label, emissive: "#000000", emissiveIntensity: 0.3, roughness: 0.41 }),
  );
  face.position.z = 0.056;
  group.add(plate, face);
  return group;
}
