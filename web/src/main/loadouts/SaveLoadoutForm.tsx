// The form of the "Save loadout" dialog: a name, a summary, and the choice between replacing a
// saved loadout of the same name or content and saving a copy under the next free name.
import { useId, useState, type FormEvent } from "react";
import { useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { matchingLoadouts } from "./fingerprint";
import type { AgentLoadout, UnsavedLoadout } from "../../model/loadouts/loadoutRecord";
import { cutText, LOADOUT_NAME_LIMIT, uniqueName } from "./loadoutNames";

export interface SaveLoadoutFormProps {
  unsaved: UnsavedLoadout;
  saved: readonly AgentLoadout[];
  /** Names the shoulder pet in the summary. */
  catalog: ReadonlyMap<string, CatalogItem>;
  /** Saves under `name`, replacing `replaceId` when given; true when the store accepted it. */
  onSave: (name: string, replaceId?: string) => boolean;
}

export function presetLoadoutName(unsaved: UnsavedLoadout): string {
  return cutText(unsaved.weapon ? `${unsaved.agentName} · ${unsaved.weapon.name}` : unsaved.agentName, LOADOUT_NAME_LIMIT);
}

export function SaveLoadoutForm({ unsaved, saved, catalog, onSave }: SaveLoadoutFormProps) {
  const text = useText();
  const nameId = useId();
  const [name, setName] = useState(() => presetLoadoutName(unsaved));
  const [conflicts, setConflicts] = useState<AgentLoadout[] | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);

  const save = (savedName: string, replaceId?: string) => {
    const accepted = onSave(savedName, replaceId);
    setRefused(!accepted);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const wanted = name.trim();
    if (wanted === "") return;
    const matches = matchingLoadouts(saved, unsaved, wanted);
    if (matches.length > 0) {
      setConflicts(matches);
      setTarget(matches[0].id);
      return;
    }
    save(wanted);
  };
  const replaced = conflicts?.find((loadout) => loadout.id === target) ?? conflicts?.[0];
  const { weapon, gloves, animation, shoulderPet } = unsaved;

  return (
    <form className="save-loadout-form" onSubmit={submit}>
      <label htmlFor={nameId}>{text("Название комплекта", "Loadout name")}</label>
      <input
        id={nameId}
        required
        maxLength={LOADOUT_NAME_LIMIT}
        value={name}
        onChange={(event) => {
          setName(cutText(event.target.value, LOADOUT_NAME_LIMIT));
          setConflicts(null);
          setRefused(false);
        }}
      />
      <dl className="save-loadout-summary">
        <dt>{text("Оружие", "Weapon")}</dt>
        <dd>{weapon ? `${weapon.name} · Seed ${weapon.finish.seed} · Float ${weapon.finish.float.toFixed(6)}` : text("Без оружия", "No weapon")}</dd>
        <dt>{text("Перчатки", "Gloves")}</dt>
        <dd>{gloves ? gloves.name : text("Стандартные перчатки", "Default gloves")}</dd>
        <dt>{text("Анимация", "Animation")}</dt>
        <dd>{animation.label + (animation.loop ? text(" · с повтором", " · looped") : "")}</dd>
        {shoulderPet ? (
          <>
            <dt>{text("Питомец", "Pet")}</dt>
            <dd>{catalog.get(shoulderPet)?.name ?? shoulderPet}</dd>
          </>
        ) : null}
      </dl>
      {conflicts && replaced ? (
        <div className="save-loadout-conflict" role="group" aria-label={text("Комплект уже есть в избранном", "This loadout is already in Favorites")}>
          <strong>{text("Комплект уже есть в избранном", "This loadout is already in Favorites")}</strong>
          <p>{text("Перезаписать сохранённый комплект?", "Replace the saved loadout?")}</p>
          {conflicts.length > 1 ? (
            <label>
              {text("Комплект для перезаписи", "Loadout to replace")}
              <select value={replaced.id} onChange={(event) => setTarget(event.target.value)}>
                {conflicts.map((loadout) => (
                  <option key={loadout.id} value={loadout.id}>
                    {loadout.name}
                  </option>
                ))}
              </select>
            </label>
          ) : (
            <p className="save-loadout-target">{replaced.name}</p>
          )}
          <p>{text("Его снаряжение, наклейки, брелоки и анимация будут обновлены.", "Its equipment, stickers, charms and animation will be updated.")}</p>
          <div className="dialog-buttons">
            <button type="button" onClick={() => save(uniqueName(saved, name))}>
              {text("Сохранить копию", "Save a copy")}
            </button>
            <button type="button" className="primary-button" onClick={() => save(replaced.name, replaced.id)}>
              {text("Перезаписать", "Replace loadout")}
            </button>
          </div>
        </div>
      ) : (
        <div className="dialog-buttons">
          <button type="submit" className="primary-button">
            {text("Сохранить в избранное", "Save to favorites")}
          </button>
        </div>
      )}
      {refused ? (
        <p role="alert" className="form-error">
          {text("Не удалось сохранить комплект в локальном хранилище.", "Could not save the loadout to local storage.")}
        </p>
      ) : null}
    </form>
  );
}
