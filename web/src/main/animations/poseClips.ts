import { poseClipIds } from "virtual:velmora-pose-clips";

// Library clips that always count as poses: the one-frame clips of the library, by their library
// ids ("clip-" and the FNV-1a-64 of the clip's resource path). The build takes the list from the
// table generator, which writes the ids of the synthetic installation's one-frame clips. To rebuild
// it from a real library, export every clip the library lists, keep those whose every track has a
// single key, and take their "id" values.
export const POSE_CLIP_IDS: ReadonlySet<string> = new Set(poseClipIds);
