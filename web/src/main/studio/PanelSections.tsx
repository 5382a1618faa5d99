// What each section of the floating panel shows.
import type { ReactNode } from "react";
import { useText } from "../../shared";
import type { CatalogItem } from "../../model/catalog/items";
import { WearEditor } from "../catalog/WearEditor";
import type { Finish } from "../../model/catalog/wear";
import { hasAdjustableFinish } from "../../model/catalog/itemKind";
import type { StudioSection } from "./sections";

export interface SectionContext {
  item: CatalogItem;
  agent: boolean;
  finish: Finish;
  setFinish: (finish: Finish) => void;
  glove: CatalogItem | null;
  gloveFinish: Finish;
  setGloveFinish: (finish: Finish) => void;
  agentWeapon: CatalogItem | null;
  agentWeaponFinish: Finish;
  setAgentWeaponFinish: (finish: Finish) => void;
  stickerWear: number;
  setStickerWear: (wear: number) => void;
  openSection: (section: StudioSection) => void;
  openGlovesPicker: () => void;
  openWeaponPicker: () => void;
  /** The accessory panel for the section, when the item has an accessory surface. */
  accessories?: (section: StudioSection) => ReactNode;
  /** The weapon's two-tab view: its wear and glove editors live in the accessory panel. */
  twoTabs?: boolean;
  frost?: () => ReactNode;
  /** The animation browser (agents) or the pet's animation panel. */
  animations?: () => ReactNode;
  /** Agents: the label of the chosen animation. */
  animationLabel?: string | null;
  /** Rows of the shoulder pet in the loadout. */
  shoulderPet?: { name: string | null; known: boolean; choose: () => void; remove: () => void };
  saveLoadout?: () => void;
}

function FinishEditor({ item, finish, onChange }: { item: CatalogItem; finish: Finish; onChange: (finish: Finish) => void }) {
  return <WearEditor finish={finish} onChange={onChange} kitMin={item.minFloat ?? 0} kitMax={item.maxFloat ?? 1} adjustable={hasAdjustableFinish(item)} />;
}

const fullName = (item: CatalogItem) => (item.subtitle ? `${item.name} · ${item.subtitle}` : item.name);

function BackToLoadout({ context }: { context: SectionContext }) {
  const text = useText();
  return (
    <button type="button" className="studio-panel-link" onClick={() => context.openSection("loadout")}>
      {text("К снаряжению", "Back to loadout")}
    </button>
  );
}

function LoadoutRow({ label, value, onClick }: { label: string; value: string; onClick: () => void }) {
  return (
    <button type="button" className="studio-loadout-row" onClick={onClick}>
      <span className="studio-loadout-label">{label}</span>
      <span className="studio-loadout-value">{value}</span>
    </button>
  );
}

export function PanelSection({ section, context }: { section: StudioSection; context: SectionContext }) {
  const text = useText();
  const { item, glove, agentWeapon } = context;
  if (context.twoTabs && context.accessories && (section === "finish" || section === "gloves" || section === "accessories")) return context.accessories(section);
  switch (section) {
    case "finish":
      return <FinishEditor item={item} finish={context.finish} onChange={context.setFinish} />;
    case "gloves":
      return (
        <div className="studio-section-stack">
          {context.agent ? (
            <BackToLoadout context={context} />
          ) : (
            <button type="button" className="studio-panel-link" onClick={context.openGlovesPicker}>
              {glove ? text("Сменить перчатки", "Change gloves") : text("Выбрать перчатки", "Choose gloves")}
            </button>
          )}
          {glove ? <FinishEditor item={glove} finish={context.gloveFinish} onChange={context.setGloveFinish} /> : null}
        </div>
      );
    case "agent-weapon-finish":
      return (
        <div className="studio-section-stack">
          <BackToLoadout context={context} />
          {agentWeapon ? <FinishEditor item={agentWeapon} finish={context.agentWeaponFinish} onChange={context.setAgentWeaponFinish} /> : null}
        </div>
      );
    case "loadout":
      return (
        <div className="studio-section-stack">
          <LoadoutRow label={text("Оружие", "Weapon")} value={agentWeapon ? fullName(agentWeapon) : text("Без оружия", "No weapon")} onClick={context.openWeaponPicker} />
          <LoadoutRow label={text("Перчатки", "Gloves")} value={glove ? fullName(glove) : text("Стандартные", "Default")} onClick={context.openGlovesPicker} />
          {context.shoulderPet ? (
            <div className="studio-loadout-pet">
              <button type="button" className="studio-loadout-row" onClick={context.shoulderPet.choose}>
                {context.shoulderPet.name === null ? "Choose shoulder pet" : context.shoulderPet.known ? context.shoulderPet.name : "Replace shoulder pet"}
              </button>
              {context.shoulderPet.name !== null ? (
                <button type="button" className="studio-panel-link" onClick={context.shoulderPet.remove}>
                  Remove pet
                </button>
              ) : null}
            </div>
          ) : null}
          {hasAdjustableFinish(agentWeapon) ? (
            <button type="button" className="studio-panel-link" onClick={() => context.openSection("agent-weapon-finish")}>
              {text("Seed и float оружия", "Weapon seed and float")}
            </button>
          ) : null}
          {glove ? (
            <button type="button" className="studio-panel-link" onClick={() => context.openSection("gloves")}>
              {text("Seed и float перчаток", "Glove seed and float")}
            </button>
          ) : null}
          {context.animationLabel ? (
            <button type="button" className="studio-loadout-row" onClick={() => context.openSection("animations")}>
              <span className="studio-loadout-label">{text("Анимации", "Animations")}</span>
              <span className="studio-loadout-value">{context.animationLabel}</span>
            </button>
          ) : null}
          {context.saveLoadout ? (
            <button type="button" className="primary-button" onClick={context.saveLoadout}>
              {text("Сохранить комплект", "Save loadout")}
            </button>
          ) : null}
        </div>
      );
    case "accessories":
      return context.accessories ? context.accessories(section) : null;
    case "frost":
      return context.frost ? context.frost() : null;
    case "animations":
      return context.animations ? context.animations() : null;
    case "sticker":
      return (
        <label className="studio-slider">
          <span>Sticker wear</span>
          <input type="range" min={0} max={1} step={0.05} value={context.stickerWear} onChange={(event) => context.setStickerWear(Number(event.target.value))} />
          <output>{`${Math.round(context.stickerWear * 100)}%`}</output>
        </label>
      );
    case "overview":
      return (
        <div className="studio-section-stack studio-overview">
          <h3>{item.name}</h3>
          <p>Drag to rotate. Scroll to zoom.</p>
          <p>Save this item to Favorites to keep it or export its 3D model.</p>
        </div>
      );
    default:
      return null;
  }
}
