// Where the shown model came from; pressing it opens the model source settings when offered.
import { Icon, useText } from "../../shared";
import type { SourceBadge } from "./sourceBadge";

export function SourceBadgeButton({ badge, openSettings }: { badge: SourceBadge; openSettings?: () => void }) {
  const text = useText();
  const content = (
    <>
      {badge.state === "ready" ? <Icon name="check" size={14} /> : badge.state === "loading" ? <Icon name="spinner" size={14} className="studio-spinner" /> : <Icon name="cross" size={14} />}
      <span>{text(badge.ru, badge.en)}</span>
    </>
  );
  return openSettings ? (
    <button type="button" className="studio-source-badge" data-state={badge.state} onClick={openSettings}>
      {content}
    </button>
  ) : (
    <span className="studio-source-badge" data-state={badge.state} role="status">
      {content}
    </span>
  );
}
