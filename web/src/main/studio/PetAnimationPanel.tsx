// The pet's animation panel: one select over the clips of the pet's model, favourites first.
import { Icon, useLanguage, useText } from "../../shared";
import { animationLabel } from "../animations/clipKind";

export interface PetAnimationPanelProps {
  itemId: string;
  state: "loading" | "ready" | "error" | null;
  message?: string;
  clips: readonly string[];
  /** The requested clip, else the playing one. */
  current: string | null;
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  choose: (clip: string) => void;
}

/** Labels of the clips in list order; a repeated label gets " · " and its running number. */
export function petClipLabels(clips: readonly string[], english: boolean): Map<string, string> {
  const labels = clips.map((clip) => animationLabel(clip, english));
  const counts = new Map<string, number>();
  for (const label of labels) counts.set(label, (counts.get(label) ?? 0) + 1);
  const seen = new Map<string, number>();
  const named = new Map<string, string>();
  clips.forEach((clip, index) => {
    const label = labels[index];
    if ((counts.get(label) ?? 0) < 2) return named.set(clip, label);
    const number = (seen.get(label) ?? 0) + 1;
    seen.set(label, number);
    named.set(clip, `${label} · ${number}`);
  });
  return named;
}

/** The shown clip: the current one when listed, else "idle" when present, else the first. */
export function shownPetClip(clips: readonly string[], current: string | null): string | null {
  if (current !== null && clips.includes(current)) return current;
  if (clips.includes("idle")) return "idle";
  return clips[0] ?? null;
}

export function PetAnimationPanel(props: PetAnimationPanelProps) {
  const { itemId, clips, favorites } = props;
  const text = useText();
  const english = useLanguage() === "en";
  if (props.state === "loading" || props.state === null) return <p className="studio-note">{text("Загрузка игровых анимаций…", "Loading game animations…")}</p>;
  if (props.state === "error") {
    return <p className="studio-note" role="alert">{`${text("Анимации пока недоступны.", "Animations are currently unavailable.")} ${props.message ?? ""}`.trim()}</p>;
  }
  if (clips.length === 0) return <p className="studio-note">{text("Для этой модели в архиве не найдены клипы анимации.", "No animation clips were found for this model in the archive.")}</p>;
  const labels = petClipLabels(clips, english);
  const favoriteId = (clip: string) => `pet/${itemId}/${clip}`;
  const ordered = [...clips.filter((clip) => favorites.has(favoriteId(clip))), ...clips.filter((clip) => !favorites.has(favoriteId(clip)))];
  const shown = shownPetClip(clips, props.current);
  const favorite = shown !== null && favorites.has(favoriteId(shown));
  const tip = favorite ? text("Убрать из избранного", "Remove from favorites") : text("В избранное", "Add to favorites");
  return (
    <div className="studio-section-stack pet-animations">
      <label className="studio-select">
        <span>{text("Игровая анимация", "Game animation")}</span>
        <select value={shown ?? ""} onChange={(event) => props.choose(event.target.value)}>
          {ordered.map((clip) => (
            <option key={clip} value={clip}>
              {labels.get(clip)}
            </option>
          ))}
        </select>
      </label>
      {shown !== null ? (
        <button
          type="button"
          className={favorite ? "favorite-button favorite-button--active" : "favorite-button"}
          aria-pressed={favorite}
          title={tip}
          aria-label={`${tip} — ${labels.get(shown)}`}
          onClick={() => props.toggleFavorite(favoriteId(shown))}
        >
          <Icon name="star" size={16} fill={favorite ? "currentColor" : "none"} />
        </button>
      ) : null}
    </div>
  );
}
