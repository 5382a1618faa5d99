// The accessory section of the floating panel: the surface to attach to, and the sticker and charm
// slots of its record. An agent's weapon in hand opens the loadout weapon editor instead.
import { useText } from "../../shared";
import { WearEditor } from "../catalog/WearEditor";
import { sectionOfTab, shownAccessoryTab } from "./accessoryFlows";
import { AccessoryPanel } from "./AccessoryPanel";
import type { SurfaceKind } from "./accessorySurfaces";
import { FROST_SURFACE_LABELS } from "./frostScope";
import { hasAdjustableFinish } from "../../model/catalog/itemKind";
import type { StudioSection } from "./sections";
import type { StudioSubject } from "./studioSubject";
import type { AccessoryPlacement } from "./useAccessoryPlacement";
import type { WeaponEditRequest } from "./weaponEdit";

export interface AccessorySectionProps {
  shown: StudioSection;
  accessories: AccessoryPlacement;
  subject: StudioSubject;
  agent: boolean;
  inEditor: boolean;
  firstPersonView: boolean;
  names: ReadonlyMap<string, string>;
  openSection: (section: StudioSection | null) => void;
  editWeapon: (request: WeaponEditRequest) => void;
}

export function AccessorySection({ shown, accessories, subject, agent, inEditor, firstPersonView, names, openSection, editWeapon }: AccessorySectionProps) {
  const text = useText();
  const { surface, record, surfaces, twoTabs, placing } = accessories;
  const { item, glove } = subject;
  if (!surface || !record) return null;
  const weaponSurface = surface.kind === "weapon";
  const inHand = weaponSurface && agent && !inEditor;
  const tab = shownAccessoryTab(shown, accessories.accessoryTab, weaponSurface);
  const wearPanel = weaponSurface && twoTabs ? (
    <WearEditor finish={subject.finish} onChange={subject.setFinish} kitMin={item.minFloat ?? 0} kitMax={item.maxFloat ?? 1} adjustable={hasAdjustableFinish(item)} />
  ) : undefined;
  const glovePanel = weaponSurface && twoTabs && firstPersonView && glove ? (
    <WearEditor finish={subject.gloveFinish} onChange={subject.setGloveFinish} kitMin={glove.minFloat ?? 0} kitMax={glove.maxFloat ?? 1} adjustable={hasAdjustableFinish(glove)} />
  ) : undefined;
  return (
    <div className="studio-section-stack">
      {surfaces.length > 1 && !inEditor ? (
        <label className="accessory-target">
          <span>{text("Куда прикрепить", "Attach to")}</span>
          <select
            value={surface.kind}
            disabled={placing}
            onChange={(event) => {
              accessories.setSurfaceChoice(event.target.value as SurfaceKind);
              accessories.setAccessoryTab("charm");
              openSection("accessories");
            }}
          >
            {surfaces.map((entry) => (
              <option key={entry.kind} value={entry.kind}>{`${text(...FROST_SURFACE_LABELS[entry.kind])} · ${entry.name}`}</option>
            ))}
          </select>
        </label>
      ) : null}
      <AccessoryPanel
        record={record}
        setRecord={(next) => accessories.setRecordOf(surface, next)}
        tab={tab}
        setTab={(next) => {
          accessories.setAccessoryTab(next);
          openSection(sectionOfTab(next));
        }}
        charmsOnly={!weaponSurface}
        wearPanel={wearPanel}
        glovePanel={glovePanel}
        definition={weaponSurface ? (agent ? subject.agentWeapon?.defindex : item.defindex) : undefined}
        names={names}
        selected={accessories.selectedSlots}
        select={(accessory, slot) => {
          if (inHand) editWeapon({ action: "select", accessory, slot });
          else accessories.selectSlot(accessory, slot);
        }}
        choose={(accessory, slot) => {
          if (inHand) return editWeapon({ action: "pick", accessory, slot });
          accessories.selectSlot(accessory, slot);
          accessories.setChooser({ kind: accessory, slot });
        }}
        place={(accessory, slot) => {
          const id = accessory === "sticker" ? record.stickers[slot]?.id : record.charms[slot]?.id;
          if (id && inHand) editWeapon({ action: "place", accessory, slot });
          else if (id) accessories.beginPlacement(accessory, slot, id);
        }}
        placing={placing}
      />
    </div>
  );
}
