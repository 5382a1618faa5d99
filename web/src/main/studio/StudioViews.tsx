// The studio's 3D views: the demo knife, the model studio (kept mounted under an agent's first
// person) and the first-person view, each fed from the studio's concerns.
import type { RefObject } from "react";
import type { ViewCommonProps } from "../../viewer/inspect";
import { DemoKnifeView, StudioModelView } from "../../viewer/inspect";
import type { FrostStrokeHandler } from "../../viewer/frost/FrostBrush";
import type { FrostScope } from "../../viewer/frost/FrostLayer";
import { FirstPersonView } from "../../viewer/firstPerson/FirstPersonView";
import type { CaptureFunction } from "../../viewer/models/SceneCapture";
import { NEUTRAL_FINISH } from "../../model/catalog/wear";
import type { FrostBrush } from "./FrostPanel";
import type { StudioItemKind } from "../../model/catalog/itemKind";
import { useStudioServices } from "./studioServices";
import type { StudioState } from "./studioState";
import type { StudioSubject } from "./studioSubject";
import type { AccessoryPlacement } from "./useAccessoryPlacement";
import type { StudioClips } from "./usePetAnimation";
import type { ReportHandlers } from "./useViewReports";
import { weaponHiddenInFirstPerson, type ViewChoice } from "./viewChoice";

const NO_NAMES: ReadonlyMap<string, string> = new Map();

export interface StudioViewsProps {
  common: ViewCommonProps;
  choice: ViewChoice;
  kind: StudioItemKind;
  subject: StudioSubject;
  studio: StudioState;
  accessories: AccessoryPlacement;
  on: ReportHandlers;
  /** The brush while it paints, the frosted records and the stroke handler. */
  frost: { brush: FrostBrush | null; scope: FrostScope; onStroke: FrostStrokeHandler };
  clips: StudioClips;
  editing: boolean;
  firstPersonCapture: RefObject<CaptureFunction | null>;
}

export function StudioViews({ common, choice, kind, subject, studio, accessories, on, frost, clips, editing, firstPersonCapture }: StudioViewsProps) {
  const { source, accessoryNames } = useStudioServices();
  const names = accessoryNames ?? NO_NAMES;
  const { item, glove, agentWeapon } = subject;
  const { placement, craft, crafts, accessoryPlacement, placing } = accessories;
  const agent = kind.kind === "agent";
  const firstPersonGloves = kind.kind === "glove" ? item : glove;
  return (
    <div className="studio-view">
      {choice.view === "demo" ? (
        <DemoKnifeView {...common} finish={subject.finish} craft={accessories.record ?? undefined} onSource={on.source} onPaintStatus={on.paintStatus} />
      ) : null}
      {choice.view === "studio" || (agent && choice.view === "first-person") ? (
        <div className="studio-view-layer" hidden={choice.view === "first-person"}>
        <StudioModelView
          {...common}
          suspended={editing || choice.view === "first-person"}
          item={item}
          finish={subject.finish}
          source={source}
          agentWeapon={agent ? agentWeapon : null}
          agentWeaponFinish={subject.agentWeaponFinish}
          glove={agent ? glove : null}
          gloveFinish={subject.gloveFinish}
          stickerWear={studio.stickerWear}
          shoulderPet={agent ? subject.shoulderPet ?? null : null}
          onPaintStatus={on.paintStatus}
          onSceneStatus={on.sceneStatus}
          onLoadState={on.loadState}
          onWarning={on.warning}
          craft={placement?.surface === "weapon" ? placement.record : craft}
          surfaceCrafts={accessories.surfaceCrafts}
          accessoryNames={names}
          accessoryPlacement={choice.view === "first-person" ? null : accessoryPlacement}
          onAccessories={on.accessories}
          onAccessoryWarning={on.accessoryWarning}
          onShoulderPetError={on.petWarning}
          onShoulderPetState={on.petState}
          placing={placing || frost.brush !== null}
          frost={frost.scope}
          frostBrush={frost.brush}
          onFrostStroke={frost.onStroke}
          playback={clips.playback}
          onTimeline={clips.onTimeline}
          transport={clips.transport}
        />
        </div>
      ) : null}
      {choice.view === "first-person" && choice.firstPersonWeapon ? (
        <FirstPersonView
          {...common}
          capture={firstPersonCapture}
          definitionIndex={choice.firstPersonWeapon.defindex}
          paintIndex={choice.firstPersonWeapon.paintindex}
          gloveDefinitionIndex={firstPersonGloves?.defindex ?? null}
          glovePaintIndex={firstPersonGloves ? firstPersonGloves.paintindex ?? 0 : null}
          weaponFinish={kind.kind === "weapon" ? subject.finish : agent ? subject.agentWeaponFinish : NEUTRAL_FINISH}
          gloveFinish={kind.kind === "glove" ? subject.finish : subject.gloveFinish}
          gloveInspection={kind.kind === "glove"}
          weaponHidden={weaponHiddenInFirstPerson({ glovesOnly: studio.glovesOnly, kind, accessoryOnGloves: placement?.surface === "gloves", agentWeapon })}
          inspect={studio.inspect}
          animation={studio.animation}
          placing={placement?.surface === "gloves"}
          craft={kind.kind === "glove" ? undefined : craft}
          gloveCraft={
            placement?.surface === "gloves" ? placement.record : firstPersonGloves && Object.hasOwn(crafts, firstPersonGloves.id) ? crafts[firstPersonGloves.id] : undefined
          }
          glovePlacement={placement?.surface === "gloves" ? accessoryPlacement : null}
          accessoryNames={names}
          onAccessoryWarning={on.accessoryWarning}
          source={source}
          onStatus={on.firstPersonStatus}
          frostBrush={frost.brush}
          onFrostStroke={frost.onStroke}
        />
      ) : null}
    </div>
  );
}
