// The grid of saved loadouts on the favourites page, and the compact card the scene picker uses.
import type { CSSProperties } from "react";
import { Icon, useText } from "../../shared";
import { ItemImage } from "../catalog/ItemImage";
import type { CatalogItem } from "../../model/catalog/items";
import { loadoutColor } from "../../model/loadouts/loadoutColor";
import type { AgentLoadout, LoadoutItem } from "../../model/loadouts/loadoutRecord";

export interface SavedLoadoutCardsProps {
  loadouts: readonly AgentLoadout[];
  catalog: ReadonlyMap<string, CatalogItem>;
  onOpen: (loadout: AgentLoadout) => void;
  onColor: (id: string, color: string) => void;
  /** Absent while the export dialog is not available. */
  onExport?: (loadout: AgentLoadout) => void;
  /** Absent while the share dialog is not available. */
  onShare?: (loadout: AgentLoadout) => void;
  onDuplicate: (id: string) => void;
  onRemove: (id: string) => void;
  onBrowse: () => void;
}

const finishText = (item: LoadoutItem) => `Seed ${item.finish.seed} · Float ${item.finish.float.toFixed(6)}`;

function LoadoutSummary({ loadout, catalog }: { loadout: AgentLoadout; catalog: ReadonlyMap<string, CatalogItem> }) {
  const text = useText();
  const agent = catalog.get(loadout.agentId);
  const pet = loadout.shoulderPet ? catalog.get(loadout.shoulderPet) : undefined;
  return (
    <>
      <span className="loadout-card-picture">{agent ? <ItemImage item={agent} /> : <Icon name="eye" size={28} />}</span>
      <span className="loadout-card-text">
        <strong>{loadout.name}</strong>
        <span>{loadout.agentName}</span>
        <span>{loadout.weapon ? `${loadout.weapon.name} · ${finishText(loadout.weapon)}` : text("Без оружия", "No weapon")}</span>
        <span>{loadout.gloves ? `${loadout.gloves.name} · ${finishText(loadout.gloves)}` : text("Стандартные перчатки", "Default gloves")}</span>
        <span>{loadout.animation.label}</span>
        {loadout.shoulderPet ? <span>{pet?.name ?? loadout.shoulderPet}</span> : null}
      </span>
    </>
  );
}

/** The picker's card: the summary without actions. */
export function CompactLoadoutCard({ loadout, catalog }: { loadout: AgentLoadout; catalog: ReadonlyMap<string, CatalogItem> }) {
  return (
    <span className="loadout-card loadout-card--compact" style={{ "--loadout-color": loadoutColor(loadout) } as CSSProperties}>
      <LoadoutSummary loadout={loadout} catalog={catalog} />
    </span>
  );
}

export function SavedLoadoutCards(props: SavedLoadoutCardsProps) {
  const { loadouts, catalog, onOpen, onColor, onExport, onShare, onDuplicate, onRemove, onBrowse } = props;
  const text = useText();
  if (loadouts.length === 0) {
    return (
      <div className="loadout-empty">
        <h2>{text("Пока нет комплектов", "No loadouts yet")}</h2>
        <p>{text("Соберите снаряжение в студии агента и нажмите «Сохранить комплект».", "Set up an agent in the studio and choose “Save loadout”.")}</p>
        <button type="button" className="primary-button" onClick={onBrowse}>
          {text("Выбрать агента", "Choose an agent")}
        </button>
      </div>
    );
  }
  const named = (ru: string, en: string, name: string) => text(`${ru}«${name}»`, `${en}“${name}”`);
  return (
    <ul className="loadout-cards">
      {loadouts.map((loadout) => {
        const color = loadoutColor(loadout);
        return (
          <li key={loadout.id} className="loadout-card" style={{ "--loadout-color": color } as CSSProperties}>
            <button type="button" className="loadout-card-open" aria-label={named("Открыть комплект ", "Open loadout ", loadout.name)} onClick={() => onOpen(loadout)}>
              <LoadoutSummary loadout={loadout} catalog={catalog} />
            </button>
            <div className="loadout-card-actions">
              <input
                type="color"
                value={color.toLowerCase()}
                aria-label={named("Цвет комплекта ", "Color for ", loadout.name)}
                onChange={(event) => onColor(loadout.id, event.target.value)}
              />
              {onExport ? (
                <button type="button" title={text("Экспорт комплекта", "Export loadout")} aria-label={named("Экспортировать комплект ", "Export loadout ", loadout.name)} onClick={() => onExport(loadout)}>
                  <Icon name="download" size={16} />
                </button>
              ) : null}
              {onShare ? (
                <button type="button" title={text("Поделиться", "Share")} aria-label={named("Поделиться комплектом ", "Share loadout ", loadout.name)} onClick={() => onShare(loadout)}>
                  <Icon name="share" size={16} />
                </button>
              ) : null}
              <button type="button" title={text("Дублировать", "Duplicate")} aria-label={named("Дублировать комплект ", "Duplicate loadout ", loadout.name)} onClick={() => onDuplicate(loadout.id)}>
                <Icon name="squares" size={16} />
              </button>
              <button type="button" title={text("Убрать из избранного", "Remove from favorites")} aria-label={named("Убрать комплект ", "Remove loadout ", loadout.name)} onClick={() => onRemove(loadout.id)}>
                <Icon name="bin" size={16} />
              </button>
            </div>
          </li>
        );
      })}
    </ul>
  );
}
