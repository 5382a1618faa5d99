// The animated weapons, knives and paintable gloves: their model, mesh, composite-input and
// animation tables. The package names weapons only by a short model word, so the game's resource
// paths are built here from fixed per-weapon names:
//   model:            weapons/models/<folder>/<model>.vmdl_c
//                     weapons/models/knife/<knife>/weapon_<knife>.vmdl_c
//                     agents/models/shared/arms/<glove>/<glove>.vmdl_c
//   composite inputs: weapons/models/<folder>/materials/composite_inputs/<model>_composite_inputs.vmat_c
//                     materials/models/weapons/customization/<legacy>/<legacy>_composite_inputs.vmat_c
//   viewmodel clips:  animation/anims/viewmodel/<folder>/<clip>_<folder>.vnmclip_c
//                     (the legacy set of weapon 40 ends "_lgcy.vnmclip_c")
//   agent clips:      animation/anims/world/<gear>/<pose folder>/<clip>_<short>.vnmclip_c, where
//                     idle, crouch and fire are the non-additive variants
//                     "<clip>_<short>.vnmclip+non_additive.vnmclip_c"

// [definition index, folder, model name, legacy composite name (null: no legacy finishes), gear]
const FIREARMS = [
  [1, "deagle", "weapon_pist_deagle", "pist_deagle", "pistol"],
  [2, "elite", "weapon_pist_elite", "pist_elite", "pistol"],
  [3, "fiveseven", "weapon_pist_fiveseven", "pist_fiveseven", "pistol"],
  [4, "glock18", "weapon_pist_glock", "pist_glock18", "pistol"],
  [7, "ak47", "weapon_rif_ak47", "rif_ak47", "rifle"],
  [8, "aug", "weapon_rif_aug", "rif_aug", "rifle"],
  [9, "awp", "weapon_snip_awp", "snip_awp", "rifle"],
  [10, "famas", "weapon_rif_famas", "rif_famas", "rifle"],
  [11, "g3sg1", "weapon_snip_g3sg1", "snip_g3sg1", "rifle"],
  [13, "galilar", "weapon_rif_galilar", "rif_galilar", "rifle"],
  [14, "m249", "weapon_mach_m249", "mach_m249para", "rifle"],
  [16, "m4a4", "weapon_rif_m4a4", "rif_m4a1", "rifle"],
  [17, "mac10", "weapon_smg_mac10", "smg_mac10", "rifle"],
  [19, "p90", "weapon_smg_p90", "smg_p90", "rifle"],
  [23, "mp5sd", "weapon_smg_mp5sd", "smg_mp5sd", "rifle"],
  [24, "ump45", "weapon_smg_ump45", "smg_ump45", "rifle"],
  [25, "xm1014", "weapon_shot_xm1014", "shot_xm1014", "rifle"],
  [26, "bizon", "weapon_smg_bizon", "smg_bizon", "rifle"],
  [27, "mag7", "weapon_shot_mag7", "shot_mag7", "rifle"],
  [28, "negev", "weapon_mach_negev", "mach_negev", "rifle"],
  [29, "sawedoff", "weapon_shot_sawedoff", "shot_sawedoff", "rifle"],
  [30, "tec9", "weapon_pist_tec9", "pist_tec9", "pistol"],
  [31, "taser", "weapon_pist_taser", null, "equipment"],
  [32, "hkp2000", "weapon_pist_hkp2000", "pist_hkp2000", "pistol"],
  [33, "mp7", "weapon_smg_mp7", "smg_mp7", "rifle"],
  [34, "mp9", "weapon_smg_mp9", "smg_mp9", "rifle"],
  [35, "nova", "weapon_shot_nova", "shot_nova", "rifle"],
  [36, "p250", "weapon_pist_p250", "pist_p250", "pistol"],
  [38, "scar20", "weapon_snip_scar20", "snip_scar20", "rifle"],
  [39, "sg556", "weapon_rif_sg556", "rif_sg556", "rifle"],
  [40, "ssg08", "weapon_snip_ssg08", "snip_ssg08", "rifle"],
  [60, "m4a1_silencer", "weapon_rif_m4a1_silencer", "rif_m4a1_s", "rifle"],
  [61, "usp_silencer", "weapon_pist_usp_silencer", "pist_223", "pistol"],
  [63, "cz75a", "weapon_pist_cz75a", "pist_cz_75", "pistol"],
  [64, "revolver", "weapon_pist_revolver", "pist_revolver", "pistol"],
];

const KNIVES = [
  [500, "knife_bayonet"], [503, "knife_css"], [505, "knife_flip"], [506, "knife_gut"],
  [507, "knife_karambit"], [508, "knife_m9"], [509, "knife_tactical"], [512, "knife_falchion"],
  [514, "knife_bowie"], [515, "knife_butterfly"], [516, "knife_push"], [517, "knife_cord"],
  [518, "knife_canis"], [519, "knife_ursus"], [520, "knife_navaja"], [521, "knife_outdoor"],
  [522, "knife_stiletto"], [523, "knife_talon"], [525, "knife_skeleton"], [526, "knife_kukri"],
];

const GLOVES = [
  [4725, "glove_bloodhound_brokenfang"], [5027, "glove_bloodhound"], [5030, "glove_sporty"],
  [5031, "glove_slick"], [5032, "glove_handwrap_leathery"], [5033, "glove_motorcycle"],
  [5034, "glove_specialist"], [5035, "glove_bloodhound_hydra"],
];

const ARMS = "weapons/models/shared/arms/weapon_arms.vmdl_c";
const DEFAULT_GLOVES = "agents/models/shared/arms/glove_fullfinger/glove_fullfinger.vmdl_c";
const WEAPON_FOV = 62;
const KNIFE_FOV = 56;
// The one weapon whose legacy model animates with clips of its own.
const LEGACY_CLIP_WEAPON = 40;

export const DEFAULT_AGENT_CLIPS = {
  idle: "animation/anims/ui_anims/inventory_pose/ct/cu_ct_pose01.vnmclip_c",
  jump: "animation/anims/world/knife/_default_knife/jump_knife.vnmclip_c",
  pose: "animation/anims/ui_anims/inventory_pose/t/cu_t_pose01.vnmclip_c",
  run: "animation/anims/world/knife/_default_knife/run_n_knife.vnmclip_c",
  walk: "animation/anims/world/knife/_default_knife/walk_n_knife.vnmclip_c",
};

function firearm(row) {
  const [def, folder, model, legacy, gear] = row;
  // Agent pose folders are named by gear and a short weapon word; the AK's is "rifle_ak".
  const short = folder === "ak47" ? "ak" : folder;
  return {
    def, knife: false, folder, legacy, gear,
    model: `weapons/models/${folder}/${model}.vmdl_c`,
    modern_inputs: `weapons/models/${folder}/materials/composite_inputs/${model}_composite_inputs.vmat_c`,
    pose_folder: `animation/anims/world/${gear}/${gear}_${short}`,
    pose_short: short,
  };
}

function knife([def, name]) {
  return {
    def, knife: true, folder: name, legacy: null, gear: "knife",
    model: `weapons/models/knife/${name}/weapon_${name}.vmdl_c`,
    modern_inputs: `weapons/models/knife/${name}/materials/composite_inputs/${name}_composite_inputs.vmat_c`,
    pose_folder: `animation/anims/world/knife/${name}`,
    pose_short: name.replace(/^knife_/, ""),
  };
}

// The 55 animated weapons in ascending definition index.
export const WEAPONS = [...FIREARMS.map(firearm), ...KNIVES.map(knife)].sort((a, b) => a.def - b.def);

export const GLOVE_MODELS = GLOVES.map(([def, name]) => ({
  def, model: `agents/models/shared/arms/${name}/${name}.vmdl_c`,
}));

export function model_index() {
  const out = {};
  for (const w of WEAPONS) out[w.def] = w.model;
  for (const g of GLOVE_MODELS) out[g.def] = g.model;
  return out;
}

export function geometry_index() {
  const out = {};
  for (const w of WEAPONS) {
    if (w.knife || w.legacy === null) continue;
    out[w.def] = { modern: "body_hd", legacy: "body_legacy" };
  }
  for (const g of GLOVE_MODELS) out[g.def] = { modern: "worldmodel" };
  return out;
}

export function paint_mask_index() {
  const out = {};
  for (const w of WEAPONS) {
    const entry = { modern: w.modern_inputs };
    if (w.legacy !== null) {
      entry.legacy = `materials/models/weapons/customization/${w.legacy}/${w.legacy}_composite_inputs.vmat_c`;
    }
    out[w.def] = entry;
  }
  return out;
}

function viewmodel_clips(w, suffix) {
  const clip = (name) => `animation/anims/viewmodel/${w.folder}/${name}_${w.folder}${suffix}.vnmclip_c`;
  const clips = { idle: clip("idle"), inspect: clip("inspect"), draw: clip("draw") };
  // Knives and the taser have nothing to reload.
  if (!w.knife && w.legacy !== null) clips.reload = clip("reload");
  return clips;
}

export function animation_index() {
  const out = {};
  for (const w of WEAPONS) {
    const entry = { weapon: w.model, arms: ARMS, defaultGloves: DEFAULT_GLOVES, ...viewmodel_clips(w, "") };
    if (w.def === LEGACY_CLIP_WEAPON) entry.legacyClips = viewmodel_clips(w, "_lgcy");
    entry.cameraPosition = [0, 0, 0];
    entry.cameraTarget = [0, 0, 1];
    entry.cameraFov = w.knife ? KNIFE_FOV : WEAPON_FOV;
    out[w.def] = entry;
  }
  return out;
}

function agent_weapon_clips(w) {
  const additive = (name) => `${w.pose_folder}/${name}_${w.pose_short}.vnmclip_c`;
  const non_additive = (name) => `${w.pose_folder}/${name}_${w.pose_short}.vnmclip+non_additive.vnmclip_c`;
  const clips = {
    crouch: non_additive("crouch"),
    draw: additive("draw"),
    idle: non_additive("idle"),
    jump: additive("jump"),
    run: additive("run"),
    walk: additive("walk"),
  };
  if (!w.knife) clips.fire = non_additive("fire");
  if (!w.knife && w.legacy !== null) clips.reload = additive("reload");
  return Object.fromEntries(Object.entries(clips).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

export function agent_animation_index() {
  const weapons = {};
  for (const w of WEAPONS) weapons[w.def] = agent_weapon_clips(w);
  return { default: { ...DEFAULT_AGENT_CLIPS }, weapons };
}
