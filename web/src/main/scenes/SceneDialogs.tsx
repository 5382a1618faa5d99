// The editor's dialogs: adding a saved loadout, choosing a clip from the agent's animation library,
// and leaving unsaved work.
import { useMemo, useState } from "react";
import { ModalDialog, useText, type ServerContext } from "../../shared";
import { AnimationBrowser } from "../animations/AnimationBrowser";
import { weaponFamily } from "../../model/animations/libraryClip";
import type { CatalogItem } from "../../model/catalog/items";
import type { AgentLoadout, AnimationChoice } from "../../model/loadouts/loadoutRecord";
import { CompactLoadoutCard } from "../loadouts/SavedLoadoutCards";
import { actorPresets, catalogueWeaponNames, heldItemOf } from "./actorAnimations";
import type { SceneActor } from "../../model/scenes/sceneDocument";

export function matchesLoadout(loadout: AgentLoadout, query: string): boolean {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return true;
  return [loadout.name, loadout.agentName, loadout.weapon?.name ?? "", loadout.gloves?.name ?? ""].some((name) => name.toLowerCase().includes(wanted));
}

export function AddLoadoutDialog(props: {
  loadouts: readonly AgentLoadout[];
  catalog: ReadonlyMap<string, CatalogItem>;
  choose: (loadout: AgentLoadout) => void;
  browse: () => void;
  close: () => void;
}) {
  const text = useText();
  const [query, setQuery] = useState("");
  const shown = props.loadouts.filter((loadout) => matchesLoadout(loadout, query));
  return (
    <ModalDialog title={text("Добавить из Избранного", "Add from Favorites")} close={props.close} className="scene-dialog">
      {props.loadouts.length === 0 ? (
        <div className="scene-dialog-empty">
          <p>{text("Сначала соберите агента и сохраните комплект в Избранное.", "Build an agent loadout and save it to Favorites first.")}</p>
          <button type="button" onClick={props.browse}>
            {text("Открыть каталог", "Browse agents")}
          </button>
        </div>
      ) : (
        <>
          <input type="search" value={query} placeholder={text("Поиск комплектов…", "Search loadouts…")} aria-label={text("Поиск комплектов…", "Search loadouts…")} onChange={(event) => setQuery(event.target.value)} />
          {shown.length === 0 ? <p>{text("Комплекты не найдены.", "No matching loadouts.")}</p> : null}
          <ul className="scene-loadout-choices">
            {shown.map((loadout) => (
              <li key={loadout.id}>
                <button type="button" aria-label={loadout.name} onClick={() => props.choose(loadout)}>
                  <CompactLoadoutCard loadout={loadout} catalog={props.catalog} />
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </ModalDialog>
  );
}

const NO_CLIP_STATUS = { state: "ready", preparing: null, clipError: null } as const;

/** The agent animation library for one actor: the clip the user plays is the one chosen. */
export function AnimationDialog(props: {
  actor: SceneActor;
  catalog: ReadonlyMap<string, CatalogItem>;
  source: ServerContext;
  /** The agent's preset clips from its prepared model, when known. */
  offeredPresets: readonly string[] | undefined;
  selection: AnimationChoice | null;
  favorites: ReadonlySet<string>;
  toggleFavorite: (id: string) => void;
  choose: (animation: AnimationChoice) => void;
  close: () => void;
}) {
  const text = useText();
  const { actor, catalog, offeredPresets } = props;
  const weaponNames = useMemo(() => catalogueWeaponNames(catalog), [catalog]);
  const held = heldItemOf(actor.loadout, catalog);
  const presets = useMemo(() => actorPresets(actor, offeredPresets), [actor, offeredPresets]);
  return (
    <ModalDialog title={text("Анимация агента", "Agent animation")} close={props.close} className="scene-dialog scene-animation-dialog">
      <AnimationBrowser
        agentId={actor.loadout.agentId}
        heldDefinition={held?.defindex ?? null}
        heldFamily={weaponFamily(held)}
        weaponNames={weaponNames}
        status={{ ...NO_CLIP_STATUS, presets }}
        selection={props.selection}
        favorites={props.favorites}
        toggleFavorite={props.toggleFavorite}
        play={(choice) => props.choose(choice)}
        source={props.source}
      />
    </ModalDialog>
  );
}

export function LeaveSceneDialog(props: { saveAndOpen: () => void; discardAndOpen: () => void; close: () => void; error: string | null }) {
  const text = useText();
  return (
    <ModalDialog title={text("Открыть другую сцену?", "Open another scene?")} close={props.close} className="scene-dialog">
      <p>{text("В текущей сцене есть несохранённые изменения.", "The current scene has unsaved changes.")}</p>
      {props.error ? <p role="alert">{props.error}</p> : null}
      <div className="dialog-buttons">
        <button type="button" onClick={props.saveAndOpen}>
          {text("Сохранить и открыть", "Save and open")}
        </button>
        <button type="button" onClick={props.discardAndOpen}>
          {text("Открыть без сохранения", "Discard and open")}
        </button>
      </div>
    </ModalDialog>
  );
}
