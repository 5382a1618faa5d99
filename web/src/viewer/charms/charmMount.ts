// The charm's mount on a surface: a small eyelet (peg and ring) and the node the charm hangs from.
import { Box3, CylinderGeometry, Group, Mesh, MeshStandardMaterial, TorusGeometry, Vector3, type Object3D } from "three";

const Y = new Vector3(0, 1, 0);
const Z = new Vector3(0, 0, 1);
const CHARM_SIZE = 0.047;

export interface CharmMountInput {
  slot: number;
  surface: string;
  placement: { point: readonly number[]; normal: readonly number[] };
  model: Object3D;
  /** Display name or id. */
  name: string;
  scale?: number;
}

/** Positions the mount and re-aims the eyelet and the swinging node for a placement; returns the normal. */
export function mountCharm(mount: Object3D, placement: { point: readonly number[]; normal: readonly number[] }): Vector3 {
  const n = new Vector3(placement.normal[0], placement.normal[1], placement.normal[2]);
  if (n.lengthSq() < 1e-12) n.copy(Y);
  n.normalize();
  mount.position.set(placement.point[0], placement.point[1], placement.point[2]).addScaledVector(n, -0.00008);
  mount.quaternion.identity();
  const peg = mount.getObjectByName("Charm peg");
  const ring = mount.getObjectByName("Charm ring");
  peg?.quaternion.setFromUnitVectors(Y, n);
  peg?.position.copy(n).multiplyScalar(0.0015);
  ring?.quaternion.setFromUnitVectors(Z, n);
  ring?.position.copy(n).multiplyScalar(0.003);
  for (const child of mount.children) if (child.name !== "Charm eyelet") child.position.copy(n).multiplyScalar(0.003);
  return n;
}

export function buildCharmMount({ slot, surface, placement, model, name, scale }: CharmMountInput): Group {
  const mount = new Group();
  mount.name = `Charm mount ${slot + 1}`;
  mount.userData.charmSlot = slot;
  mount.userData.frostMount = { surface, slot };
  const metal = new MeshStandardMaterial({ color: "#767b84", metalness: 0.9, roughness: 0.32 });
  const eyelet = new Group();
  eyelet.name = "Charm eyelet";
  const peg = new Mesh(new CylinderGeometry(0.0009, 0.0009, 0.003, 10), metal);
  peg.name = "Charm peg";
  const ring = new Mesh(new TorusGeometry(0.0019, 0.00048, 8, 16), metal);
  ring.name = "Charm ring";
  eyelet.add(peg, ring);
  const swing = new Group();
  swing.name = `Charm ${slot + 1} - ${name}`;
  const suspension = new Group();
  suspension.name = "Native charm suspension";
  suspension.add(model);
  swing.add(suspension);
  const size = new Box3().setFromObject(model).getSize(new Vector3());
  const largest = Math.max(0.0001, size.x, size.y, size.z);
  swing.scale.setScalar((CHARM_SIZE / largest) * (scale ?? 1));
  swing.userData.charmRestScale = swing.scale.x;
  mount.add(eyelet, swing);
  mountCharm(mount, placement);
  return mount;
}
