// A skin's "skeleton" must be a common root of its joints. three.js's glTF writer names the first
// joint, which a glove skin over both forearms (the left listed first) is not: each skin gets the
// deepest node above or at all of its joints, or no "skeleton" when the joints share none.

export interface NodeTree {
  nodes?: { children?: number[] }[];
  skins?: { joints: number[]; skeleton?: number }[];
}

export function setSkinRoots(document: NodeTree): void {
  const parents = new Map<number, number>();
  document.nodes?.forEach((node, index) => node.children?.forEach((child) => parents.set(child, index)));
  // The nodes from the scene's root down to the node.
  const path = (node: number) => {
    const nodes = [node];
    for (let at = parents.get(node); at !== undefined; at = parents.get(at)) nodes.unshift(at);
    return nodes;
  };
  for (const skin of document.skins ?? []) {
    const [first, ...rest] = skin.joints.map(path);
    let shared = first?.length ?? 0;
    for (const other of rest) {
      let same = 0;
      while (same < shared && same < other.length && other[same] === first[same]) same += 1;
      shared = same;
    }
    if (shared > 0) skin.skeleton = first[shared - 1];
    else delete skin.skeleton;
  }
}
