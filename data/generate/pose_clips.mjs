// Library clips of the synthetic game installation that hold a single frame: the fake game marks
// them so the decompiler stand-in exports one key per bone, and their ids make the front-end's
// pose list. Their file names carry no pose word, so only the list makes them poses.
//
// The list of a real game is rebuilt from its library: export every clip the library lists, keep
// those whose every track has a single key, and take their "id" values.
export const ONE_FRAME_CLIPS = [
  "animation/anims/ui_anims/end_round/t/t_end_round_freeze01.vnmclip_c",
  "animation/anims/ui_anims/mvp/ct/ct_mvp_finale01.vnmclip_c",
  "animation/anims/ui_anims/mvp/t/t_mvp_finale01.vnmclip_c",
  "animation/anims/ui_anims/team_select/ct/ct_team_select_lineup01.vnmclip_c",
];

// The library's clip id: "clip-" and the FNV-1a-64 of the resource path's bytes.
export function clip_id(path) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(path, "utf8")) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return `clip-${hash.toString(16).padStart(16, "0")}`;
}

export function one_frame_clips_text() {
  return ONE_FRAME_CLIPS.map((path) => path + "\n").join("");
}

export function pose_clips_text() {
  return ONE_FRAME_CLIPS.map((path) => clip_id(path) + "\n").join("");
}
