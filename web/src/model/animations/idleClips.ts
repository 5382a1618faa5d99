// The clips agents play by default for the weapon in hand, and the C4 that agents can hold.
//
// Ids are the library's: "clip-" and the FNV-1a-64 of the clip's resource path,
// "animation/anims/ui_anims/<buy_menu|main_menu|intro_anims>/<t|ct>/<label with "_" for blanks>.vnmclip_c".
// A library that names its clips differently needs these rows rebuilt from the labels.
import type { CatalogItem } from "../catalog/items";
import { DEFAULT_ANIMATION, type AnimationChoice } from "./animationChoice";
import { C4_DEFINITION } from "./libraryClip";

export const C4_ITEM_ID = "agent-equipment-c4";

export const C4_ITEM: CatalogItem = Object.freeze({
  id: C4_ITEM_ID,
  name: "C4",
  originalName: "C4",
  category: "other",
  defindex: C4_DEFINITION,
  paintindex: 0,
});

/** Definition index → [clip id, label]. */
export const IDLE_CLIPS: ReadonlyMap<number, readonly [string, string]> = new Map([
  [1, ["clip-290875a3b4cdeea3", "t buymenu deagle 03"]],
  [2, ["clip-d30003f2260e59c0", "t main menu elite idle"]],
  [3, ["clip-86a2600c99448f6a", "t buymenu fiveseven"]],
  [4, ["clip-bc75de4bc60edac2", "t buymenu glock18 03"]],
  [7, ["clip-284dc3154a942c3d", "t main menu rifle02 idle"]],
  [8, ["clip-d962bf2d5b198e83", "ct main menu rifle idle handrepo aug"]],
  [9, ["clip-8f25c67401743bda", "ct main menu rifle awp idle"]],
  [10, ["clip-77140dc882fe96d1", "ct main menu famas idle"]],
  [11, ["clip-c01ab123c713c634", "t main menu rifle02 idle g3sg"]],
  [13, ["clip-aa5a81e24f22ddc4", "t main menu rifle02 idle awp galil"]],
  [14, ["clip-783290bcc70c0043", "t main menu m249 idle"]],
  [16, ["clip-0bf24f1b1e1d4ef3", "ct main menu rifle idle handrepo m4"]],
  [17, ["clip-5093654d11312d05", "t buymenu mac10 03"]],
  [19, ["clip-8e6122056ff68552", "t main menu p90 idle"]],
  [23, ["clip-5659fe4bb6c6bdfa", "t buymenu mp5sd 03"]],
  [24, ["clip-118971bd38fa4cae", "t main menu ump45 idle"]],
  [25, ["clip-5e85176c41d5b2b2", "t main menu xm1014 idle"]],
  [26, ["clip-a2e98ad43be6d7a1", "t main menu bizon idle"]],
  [27, ["clip-cdf39889b55c6543", "ct main menu mag7 idle"]],
  [28, ["clip-9a79facedeb8c456", "t main menu negev idle"]],
  [29, ["clip-df61f5060ed3eabb", "t main menu shotgun idle"]],
  [30, ["clip-9827c6da2c9d0caa", "t buymenu tec9 03"]],
  [31, ["clip-1dafa4f2890a0bfc", "t buymenu taser"]],
  [32, ["clip-ab7fa0bd18a5a5aa", "t buymenu hkp2000"]],
  [33, ["clip-2005020b907f442f", "t main menu mp7 idle"]],
  [34, ["clip-23e65b81c2d2b93f", "t buymenu mp9 03"]],
  [35, ["clip-474e1e7a05c8d92d", "ct main menu nova idle"]],
  [36, ["clip-41ebeb6f8ae66822", "t buymenu p250 03"]],
  [38, ["clip-c809fca101c1e2b5", "ct main menu rifle scar idle"]],
  [39, ["clip-eaf7e46989509bad", "t buymenu sg556 03"]],
  [40, ["clip-12ba378032ef46bb", "ct main menu rifle ssg08 idle"]],
  [60, ["clip-97607e38dc19de18", "t buymenu m4a1"]],
  [61, ["clip-42c0cbde7ae2d7f5", "t buymenu usp silencer"]],
  [63, ["clip-32928fa8adaf8896", "t buymenu cz75"]],
  [64, ["clip-36af2509e16aa94a", "t main menu revolver idle"]],
  [516, ["clip-e8f587950637068e", "t main menu pushknife idle"]],
]);

export const KNIFE_INTRO: Readonly<AnimationChoice> = Object.freeze({
  source: "library" as const,
  clip: "clip-1d4b90235f3da3b3",
  label: "t intro v2 knife",
  loop: true,
  equipment: { kind: "family" as const, family: "knife" as const },
});

/** The clip an agent plays while holding `weapon` (none: empty hands). */
export function defaultAnimation(weapon: { defindex?: number; category?: string } | null | undefined): AnimationChoice {
  if (!weapon || weapon.defindex === undefined || weapon.category === "knives") return { ...KNIFE_INTRO, equipment: { kind: "family", family: "knife" } };
  const idle = IDLE_CLIPS.get(weapon.defindex);
  if (idle) return { source: "library", clip: idle[0], label: idle[1], loop: true, equipment: { kind: "specific", definitions: [weapon.defindex] } };
  return { ...DEFAULT_ANIMATION };
}
