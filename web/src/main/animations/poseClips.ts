// Library clips that always count as poses: the one-frame clips of the library.
//
// The ids are the library's ("clip-" and the FNV-1a-64 of the clip's resource path). This list
// holds the one-frame clips of the program's synthetic game installation. To rebuild it from a
// real library, list its clips whose every track has a single key and take their "id" values.
export const POSE_CLIP_IDS: ReadonlySet<string> = new Set([
  // animation/anims/ui_anims/inventory_pose/ct/cu_ct_pose01.vnmclip_c
  "clip-392b3e376f2d57d4",
]);
