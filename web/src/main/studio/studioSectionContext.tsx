// What the floating panel's sections receive from the studio: the subject's finishes, the loadout
// rows, and the accessory, frost and animation panels of the studio's concerns.
import type { Dispatch } from "react";
import type { StudioSceneStatus } from "../../viewer/inspect";
import { AccessorySection } from "./AccessorySection";
import { AnimationSection } from "./AnimationSection";
import { FrostPanel } from "./FrostPanel";
import { FROST_SURFACE_LABELS } from "./frostScope";
import type { SectionContext } from "./PanelSections";
import type { StudioSection } from "./sections";
import type { StudioAction } from "./studioState";
import type { StudioSubject } from "./studioSubject";
import type { AccessoryPlacement } from "./useAccessoryPlacement";
import type { FrostBrushing } from "./useFrostBrush";
import type { StudioClips } from "./usePetAnimation";
import type { WeaponEditRequest } from "./weaponEdit";

export interface SectionInputs {
  subject: StudioSubject;
  agent: boolean;
  pet: boolean;
  inEditor: boolean;
  firstPersonView: boolean;
  stickerWear: number;
  dispatch: Dispatch<StudioAction>;
  openSection: (section: StudioSection | null) => void;
  names: ReadonlyMap<string, string>;
  accessories: AccessoryPlacement;
  editWeapon: (request: WeaponEditRequest) => void;
  frost: FrostBrushing;
  scene: StudioSceneStatus | null;
  clips: StudioClips;
  saveLoadout?: () => void;
}

export function studioSectionContext(input: SectionInputs): SectionContext {
  const { subject, agent, names, accessories, openSection, dispatch, frost } = input;
  const petName = agent && subject.shoulderPet ? names.get(subject.shoulderPet) ?? null : null;
  return {
    item: subject.item, agent, finish: subject.finish, setFinish: subject.setFinish,
    glove: subject.glove, gloveFinish: subject.gloveFinish, setGloveFinish: subject.setGloveFinish,
    agentWeapon: subject.agentWeapon, agentWeaponFinish: subject.agentWeaponFinish, setAgentWeaponFinish: subject.setAgentWeaponFinish,
    stickerWear: input.stickerWear, setStickerWear: (wear) => dispatch({ type: "sticker-wear", wear }),
    openSection, openGlovesPicker: () => dispatch({ type: "open-picker", picker: "gloves" }),
    openWeaponPicker: () => dispatch({ type: "open-picker", picker: "agent-weapon" }),
    accessories: accessories.record
      ? (shown) => (
          <AccessorySection
            shown={shown} accessories={accessories} subject={subject} agent={agent} inEditor={input.inEditor}
            firstPersonView={input.firstPersonView} names={names} openSection={openSection} editWeapon={input.editWeapon}
          />
        )
      : undefined,
    twoTabs: accessories.twoTabs,
    frost: () => (
      <FrostPanel brush={frost.brush} setBrush={frost.setBrush} surfaces={frost.panelSurfaces} labels={FROST_SURFACE_LABELS} names={names} change={accessories.setRecordOf} />
    ),
    animations: agent || input.pet ? () => <AnimationSection subject={subject} agent={agent} scene={input.scene} clips={input.clips} /> : undefined,
    animationLabel: agent ? input.clips.chosenLabel : undefined,
    shoulderPet: agent && subject.setShoulderPet
      ? {
          name: subject.shoulderPet ? petName ?? subject.shoulderPet : null,
          known: petName !== null,
          choose: () => accessories.setChooser({ kind: "pet", slot: 0 }),
          remove: () => subject.setShoulderPet?.(null),
        }
      : undefined,
    saveLoadout: agent ? input.saveLoadout : undefined,
  };
}
