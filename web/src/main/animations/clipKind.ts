// Whether a clip is an animation or a pose, and the display label of preset clip names.
import { POSE_CLIP_IDS } from "./poseClips";

export type ClipKind = "animation" | "pose";

const POSE_WORDS = ["idle", "pose", "stand", "stance", "refpose"];
const MOTION_WORDS = new Set(["to", "start", "enter", "exit", "end", "transition", "turn", "walk", "run", "jump", "reload", "draw", "fire", "attack", "inspect"]);

/** The file name of a path: its last segment up to the first ".", lower-cased. */
export function clipFileStem(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.indexOf(".");
  return (dot < 0 ? name : name.slice(0, dot)).toLowerCase();
}

/** The "_"-separated words of a name, each with trailing digits removed. */
function words(stem: string): string[] {
  return stem.split("_").map((word) => word.replace(/\d+$/, ""));
}

/** Pose by its file name: a pose word and no word of motion. */
export function kindOfName(name: string): ClipKind {
  const found = words(clipFileStem(name));
  const pose = found.some((word) => POSE_WORDS.includes(word));
  return pose && !found.some((word) => MOTION_WORDS.has(word)) ? "pose" : "animation";
}

export function clipKind(clip: { id: string; path: string; category?: string; oneFrame?: boolean }): ClipKind {
  if (POSE_CLIP_IDS.has(clip.id) || clip.oneFrame === true || clip.category === "inventory_pose" || clip.category === "poses") return "pose";
  return kindOfName(clip.path);
}

type LabelRow = readonly [RegExp, string, string];

const LABELS: readonly LabelRow[] = [
  [/idle|stand/i, "Покой", "Idle"],
  [/walk/i, "Ходьба", "Walk"],
  [/run|sprint/i, "Бег", "Run"],
  [/sleep/i, "Сон", "Sleep"],
  [/crouch/i, "Присесть", "Crouch"],
  [/jump|hop/i, "Прыжок", "Jump"],
  [/land/i, "Приземление", "Land"],
  [/turn/i, "Поворот", "Turn"],
  [/peck/i, "Клевать", "Peck"],
  [/flap|flail/i, "Взмах крыльями", "Flap wings"],
  [/hatch/i, "Вылупление", "Hatch"],
  [/react|scare|panic/i, "Реакция", "React"],
  [/trick|pet_/i, "Трюк", "Trick"],
  [/reload/i, "Перезарядка", "Reload"],
  [/draw|deploy|equip/i, "Достать оружие", "Draw weapon"],
  [/aim/i, "Прицеливание", "Aim"],
  [/^fire$/i, "Выстрел", "Fire"],
  [/^pose$/i, "Стойка", "Pose"],
  [/lookat|inspect/i, "Осмотр", "Inspect"],
  [/wave/i, "Приветствие", "Wave"],
  [/dance/i, "Танец", "Dance"],
  [/death|die/i, "Падение", "Fall"],
];

/** The display label of a clip name: the first matching row, else the name with blanks for "_". */
export function animationLabel(name: string, english: boolean): string {
  const row = LABELS.find(([pattern]) => pattern.test(name));
  if (row) return english ? row[2] : row[1];
  return name.replaceAll("_", " ");
}
