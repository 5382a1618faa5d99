// The studio's heading: the item, its rarity, finish and badges, and the actions beside it.
import type { CSSProperties } from "react";
import { Icon, useLanguage, useText } from "../../shared";
import { FALLBACK_RARITY_COLOUR } from "../catalog/classification";
import { FavoriteButton } from "../catalog/FavoriteButton";
import type { CatalogItem } from "../../model/catalog/items";
import { PriceDetails } from "../catalog/PriceDetails";
import { wearGrade, type Finish } from "../../model/catalog/wear";
import { hasAdjustableFinish } from "../../model/catalog/itemKind";
import type { SourceBadge } from "./sourceBadge";
import { SourceBadgeButton } from "./SourceBadgeButton";

export interface StudioHeadingProps {
  item: CatalogItem;
  finish: Finish;
  /** Gloves named beside the item (first person, agents). */
  gloves: CatalogItem | null;
  badge: SourceBadge;
  openSourceSettings?: () => void;
  favorite: boolean;
  toggleFavorite: (id: string) => void;
  /** Opens the item page with what the item holds. */
  showContents?: () => void;
  /** A prefix such as the weapon editor's "Editing weapon". */
  title?: string;
  /** Agents: opens the "Save loadout" dialog. */
  saveLoadout?: () => void;
  saveDisabled?: boolean;
  savedLoadoutName?: string;
}

export function StudioHeading(props: StudioHeadingProps) {
  const { item, finish, gloves, badge, openSourceSettings, favorite, toggleFavorite, showContents, title, saveLoadout, saveDisabled, savedLoadoutName } = props;
  const text = useText();
  const language = useLanguage();
  const adjustable = hasAdjustableFinish(item);
  const statTrak = item.favoriteCopy?.statTrak === true;
  const grade = wearGrade(finish.float);
  return (
    <header className="studio-heading">
      <div className="studio-heading-text">
        {title ? <p className="studio-heading-eyebrow">{title}</p> : null}
        {!title && savedLoadoutName ? <p className="studio-heading-eyebrow">{savedLoadoutName}</p> : null}
        <h1>
          {item.name}
          {item.subtitle ? <span className="studio-heading-subtitle">{` / ${item.subtitle}`}</span> : null}
        </h1>
        <p className="studio-heading-details">
          {item.rarity ? <span className="studio-rarity" style={{ "--rarity": item.color ?? FALLBACK_RARITY_COLOUR } as CSSProperties}>{item.rarity}</span> : null}
          {adjustable ? (
            <>
              <span className="studio-float">{`Float ${finish.float.toFixed(6)}`}</span>
              <span className="studio-seed">{`Seed ${finish.seed}`}</span>
              <span className="studio-wear-badge">{statTrak ? `StatTrak™ · ${language === "ru" ? grade.ru : grade.en}` : language === "ru" ? grade.ru : grade.en}</span>
            </>
          ) : statTrak ? <span className="studio-wear-badge">StatTrak™</span> : null}
          {gloves ? <span className="studio-gloves">{`${text("Перчатки", "Gloves")}: ${gloves.name}${gloves.subtitle ? ` | ${gloves.subtitle}` : ""}`}</span> : null}
        </p>
      </div>
      <div className="studio-heading-actions">
        <PriceDetails item={item} wear={finish.float} statTrak={statTrak} />
        {showContents ? (
          <button type="button" className="studio-heading-contents" onClick={showContents}>
            <Icon name="list" size={16} />
            {text("Содержимое", "Contents")}
          </button>
        ) : null}
        <SourceBadgeButton badge={badge} openSettings={openSourceSettings} />
        {saveLoadout ? (
          <button
            type="button"
            className="studio-heading-save"
            title={text("Сохранить комплект", "Save loadout")}
            aria-label={text("Сохранить комплект", "Save loadout")}
            disabled={saveDisabled}
            onClick={saveLoadout}
          >
            <Icon name="bookmarkPlus" size={18} />
          </button>
        ) : null}
        {title ? null : <FavoriteButton item={item} active={favorite} toggle={toggleFavorite} />}
      </div>
    </header>
  );
}
