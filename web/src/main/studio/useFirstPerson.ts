// First person in the studio: which view shows (demo, studio or first person), what the pickers'
// choices do to it, and the dock's view toggle and first-person clips.
import { useEffect, type Dispatch } from "react";
import { useText } from "../../shared";
import type { FirstPersonStatus } from "../../viewer/firstPerson/FirstPersonView";
import type { CatalogItem } from "../../model/catalog/items";
import type { StudioDockProps } from "./StudioDock";
import type { StudioItemKind } from "../../model/catalog/itemKind";
import { useStudioServices } from "./studioServices";
import { firstPersonRefused, type StudioAction, type StudioState } from "./studioState";
import type { StudioSubject } from "./studioSubject";
import type { AccessoryPlacement } from "./useAccessoryPlacement";
import { canHoldInFirstPerson, chooseView, type HeldWeapon } from "./viewChoice";

const noServerViewmodels = () => false;

function heldWeapon(item: CatalogItem): HeldWeapon | null {
  return item.defindex === undefined || item.paintindex === undefined ? null : { defindex: item.defindex, paintindex: item.paintindex, glove: item.category === "gloves" };
}

export interface FirstPersonInputs {
  subject: StudioSubject;
  kind: StudioItemKind;
  state: StudioState;
  dispatch: Dispatch<StudioAction>;
  inEditor: boolean;
  accessories: Pick<AccessoryPlacement, "anyAccessories" | "placing" | "placement">;
  status: FirstPersonStatus | null;
  openItem: (item: CatalogItem) => void;
}

export function useFirstPerson({ subject, kind, state, dispatch, inEditor, accessories, status, openItem }: FirstPersonInputs) {
  const text = useText();
  const services = useStudioServices();
  const { source, showMessage } = services;
  const hasServerViewmodel = services.hasServerViewmodel ?? noServerViewmodels;
  const { item, agentWeapon, glove } = subject;
  const agent = kind.kind === "agent";
  const server = source.server !== null;
  const choice = chooseView({
    item, kind, agentWeapon, glove, firstPerson: state.firstPerson, firstPersonUnseen: state.firstPersonUnseen, inEditor, hasAccessories: accessories.anyAccessories, placing: accessories.placing,
    placingOnGloves: accessories.placement?.surface === "gloves", server, hasServerViewmodel,
  });
  const shown = choice.view === "first-person";

  // Gloves whose rig shows nothing from its eye open in third person, and the user is told why.
  const glovesUnseen = shown && kind.kind === "glove" && status?.state === "unseen";
  const unavailable = text("Для этого предмета вид от первого лица недоступен.", "First-person view is unavailable for this item.");
  useEffect(() => {
    if (!glovesUnseen) return;
    dispatch({ type: "first-person-unseen" });
    showMessage(unavailable);
    // Once for each finding: a new message function or language does not tell it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [glovesUnseen, dispatch]);

  const pick = (chosen: CatalogItem | null) => {
    switch (state.picker) {
      case "items":
      case "weapon":
        dispatch({ type: "close-picker" });
        if (chosen) openItem(chosen);
        return;
      case "gloves":
        dispatch({ type: "choose-gloves", agent });
        subject.setGloves(chosen);
        return;
      case "agent-weapon": {
        if (!chosen) {
          dispatch({ type: "no-weapon" });
          subject.setAgentWeapon(null);
          return;
        }
        const canFirstPerson = canHoldInFirstPerson(heldWeapon(chosen), server, hasServerViewmodel);
        if (firstPersonRefused(state, canFirstPerson)) showMessage(text("Для этого предмета вид от первого лица недоступен.", "First-person view is unavailable for this item."));
        dispatch({ type: "choose-agent-weapon", canFirstPerson });
        subject.setAgentWeapon(chosen);
        return;
      }
    }
  };

  const dock: Pick<StudioDockProps, "viewToggle" | "firstPerson" | "firstPersonActions" | "loadoutPickers"> = {
    viewToggle:
      agent || choice.firstPersonPossible
        ? {
            label: agent ? (shown ? text("Третье лицо", "Third person") : text("Первое лицо", "First person")) : text("В руках", "In hand"),
            pressed: agent ? undefined : shown,
            onClick: () => dispatch({ type: "toggle-view", agentNeedsWeapon: agent && !choice.firstPersonPossible }),
          }
        : null,
    firstPerson: shown,
    firstPersonActions:
      shown && status?.state === "ready"
        ? {
            draw: status.canDraw && kind.kind !== "glove" ? () => dispatch({ type: "first-person-animation", action: "draw" }) : undefined,
            inspect: status.canInspect ? () => dispatch({ type: "inspect" }) : undefined,
            reload: status.canReload ? () => dispatch({ type: "first-person-animation", action: "reload" }) : undefined,
          }
        : null,
    loadoutPickers: agent || choice.firstPersonPossible ? { gloves: kind.kind !== "glove", weapon: true } : null,
  };
  return { choice, pick, dock };
}
