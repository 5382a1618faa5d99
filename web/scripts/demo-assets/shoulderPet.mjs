// The shoulder idle of the synthetic chicken: its skeleton's nodes with one looping clip that
// bobs the body and turns the head, for pets whose own files carry no shoulder animation.
import { Document } from "@gltf-transform/core";
import { channel, quaternion, writeGlb } from "./models.mjs";

export const SHOULDER_CLIP = "animation/anims/chicken/world/chick_shoulder_01";

export async function chickenShoulderGlb() {
  const doc = new Document();
  doc.getRoot().getAsset().generator = "Velmora demo assets";
  const buffer = doc.createBuffer();
  const root = doc.createNode("chicken_root");
  const body = doc.createNode("body").setTranslation([0, 0.12, 0]);
  const head = doc.createNode("head").setTranslation([0, 0.1, 0.06]);
  const legs = ["leg_L", "leg_R"].map((name, side) => doc.createNode(name).setTranslation([side ? -0.04 : 0.04, -0.06, 0]));
  root.addChild(body);
  body.addChild(head);
  for (const leg of legs) body.addChild(leg);
  doc.createScene("Scene").addChild(root);
  const clip = doc.createAnimation(SHOULDER_CLIP);
  const times = [0, 0.6, 1.2, 1.8, 2.4];
  channel(doc, buffer, clip, body, "rotation", times, [0, 0.05, 0, -0.04, 0].flatMap((pitch) => quaternion(pitch, 0, 0)));
  channel(doc, buffer, clip, head, "rotation", times, [0, 0.35, 0.1, -0.3, 0].flatMap((turn) => quaternion(0, turn, 0)));
  return writeGlb(doc);
}
