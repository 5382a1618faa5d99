// The notices over the stage: the views' warnings, the running placement's bar and the short
// confirmation once a placement is applied.
import type { ViewChoice } from "./viewChoice";
import { PlacementBar } from "./PlacementBar";
import type { AccessoryPlacement } from "./useAccessoryPlacement";
import type { ViewReports } from "./useViewReports";

export interface StageNoticesProps {
  view: ViewChoice["view"];
  reports: ViewReports;
  accessories: AccessoryPlacement;
  names: ReadonlyMap<string, string>;
}

export function StageNotices({ view, reports: current, accessories, names }: StageNoticesProps) {
  const { placement, setPlacement } = accessories;
  return (
    <>
      {view === "first-person" ? (
        current.firstPerson?.message ? <p className="studio-warning" role="status">{current.firstPerson.message}</p> : null
      ) : current.warning || current.accessoryWarning || current.petWarning ? (
        <p className="studio-warning" role="status">{[current.warning, current.accessoryWarning, current.petWarning].filter(Boolean).join(" ")}</p>
      ) : null}
      {placement ? (
        <PlacementBar
          placement={placement}
          name={names.get(placement.itemId)}
          setInteraction={(interaction) => setPlacement((now) => now && { ...now, interaction })}
          randomPoint={() => setPlacement((now) => now && { ...now, randomRequest: now.randomRequest + 1 })}
          reset={() => setPlacement((now) => now && { ...now, point: null, rotation: now.target.kind === "sticker" ? 0 : now.rotation })}
          cancel={() => setPlacement(null)}
          done={accessories.applyPlacement}
        />
      ) : null}
      {accessories.confirmation ? <p className="accessory-confirmation" role="status">{accessories.confirmation}</p> : null}
    </>
  );
}
