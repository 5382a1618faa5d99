// The menu and round-start clips that agents play by default for the weapon in hand (the
// front-end's idle table and its knife intro). The synthetic game installation carries them as
// library clips, so default animations play end to end.
//   animation/anims/ui_anims/<buy_menu|main_menu|intro_anims>/<t|ct>/<label, blanks as "_">.vnmclip_c
const LABELS = [
  "t buymenu deagle 03", "t main menu elite idle", "t buymenu fiveseven", "t buymenu glock18 03", "t main menu rifle02 idle",
  "ct main menu rifle idle handrepo aug", "ct main menu rifle awp idle", "ct main menu famas idle", "t main menu rifle02 idle g3sg",
  "t main menu rifle02 idle awp galil", "t main menu m249 idle", "ct main menu rifle idle handrepo m4", "t buymenu mac10 03",
  "t main menu p90 idle", "t buymenu mp5sd 03", "t main menu ump45 idle", "t main menu xm1014 idle", "t main menu bizon idle",
  "ct main menu mag7 idle", "t main menu negev idle", "t main menu shotgun idle", "t buymenu tec9 03", "t buymenu taser",
  "t buymenu hkp2000", "t main menu mp7 idle", "t buymenu mp9 03", "ct main menu nova idle", "t buymenu p250 03",
  "ct main menu rifle scar idle", "t buymenu sg556 03", "ct main menu rifle ssg08 idle", "t buymenu m4a1", "t buymenu usp silencer",
  "t buymenu cz75", "t main menu revolver idle", "t main menu pushknife idle", "t intro v2 knife",
];

function clip_path(label) {
  const [team] = label.split(" ");
  const folder = label.includes("buymenu") ? "buy_menu" : label.includes(" intro ") ? "intro_anims" : "main_menu";
  return `animation/anims/ui_anims/${folder}/${team}/${label.replaceAll(" ", "_")}.vnmclip_c`;
}

export const UI_IDLE_CLIPS = LABELS.map(clip_path);
