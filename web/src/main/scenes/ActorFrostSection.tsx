// The selected actor's "Frost" section: the frost panel over the surfaces of the actor's own loadout
// copy. Every change is an ordinary scene edit; closing the section drops the brush.
import { useText } from "../../shared";
import type { FrostBrush } from "../studio/FrostPanel";
import { FrostPanel } from "../studio/FrostPanel";
import { FROST_SURFACE_LABELS } from "../studio/frostScope";
import { actorFrostSurfaces, actorSurfaceRecord, withSurfaceRecord, type ActorSurface } from "./actorCosmetics";
import type { SceneActor } from "../../model/scenes/sceneDocument";
import { patchActor } from "./sceneEdits";
import type { SceneEditing } from "./useSceneHistory";

export interface ActorFrostSectionProps {
  actor: SceneActor;
  names: ReadonlyMap<string, string>;
  open: boolean;
  setOpen: (open: boolean) => void;
  brush: FrostBrush | null;
  setBrush: (brush: FrostBrush | null) => void;
  editing: SceneEditing;
}

export function ActorFrostSection(props: ActorFrostSectionProps) {
  const { actor, open } = props;
  const text = useText();
  const surfaces = actorFrostSurfaces(actor.loadout, props.names).map((surface) => ({
    surface, record: actorSurfaceRecord(actor.loadout, surface.kind as ActorSurface),
  }));
  return (
    <section className="scene-frost">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => {
          if (open) props.setBrush(null);
          props.setOpen(!open);
        }}
      >
        {text("Иней", "Frost")}
      </button>
      {open ? (
        <FrostPanel
          key={actor.id}
          surfaces={surfaces}
          labels={FROST_SURFACE_LABELS}
          names={props.names}
          brush={props.brush}
          setBrush={props.setBrush}
          change={(surface, record) => {
            const document = props.editing.current();
            const now = document.actors.find((entry) => entry.id === actor.id);
            if (now) props.editing.apply(patchActor(document, actor.id, { loadout: withSurfaceRecord(now.loadout, surface.kind as ActorSurface, record) }));
          }}
        />
      ) : null}
    </section>
  );
}
