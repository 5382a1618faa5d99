// The animation section of the floating panel: the animation browser for an agent, the pet's own
// clips for a pet.
import type { StudioSceneStatus } from "../../viewer/inspect";
import { AnimationBrowser } from "../animations/AnimationBrowser";
import { weaponFamily } from "../../model/animations/libraryClip";
import { PetAnimationPanel } from "./PetAnimationPanel";
import { useStudioServices } from "./studioServices";
import type { StudioSubject } from "./studioSubject";
import type { StudioClips } from "./usePetAnimation";

const NO_FAVORITES: ReadonlySet<string> = new Set();
const NO_WEAPON_NAMES: ReadonlyMap<number, string> = new Map();

export function AnimationSection({ subject, agent, scene, clips }: { subject: StudioSubject; agent: boolean; scene: StudioSceneStatus | null; clips: StudioClips }) {
  const services = useStudioServices();
  const favorites = services.animationFavorites ?? NO_FAVORITES;
  const toggleFavorite = services.toggleAnimationFavorite ?? (() => {});
  const { item, agentWeapon } = subject;
  return agent ? (
    <AnimationBrowser
      agentId={item.id}
      heldDefinition={agentWeapon?.defindex ?? null}
      heldFamily={weaponFamily(agentWeapon)}
      weaponNames={services.weaponNames ?? NO_WEAPON_NAMES}
      status={{ state: scene?.state ?? "loading", presets: scene?.clips ?? [], preparing: scene?.loadingClip ?? null, clipError: scene?.clipError ?? null }}
      selection={subject.agentAnimation ?? null}
      favorites={favorites}
      toggleFavorite={toggleFavorite}
      play={(choice, fromLibrary) => subject.playAnimation?.(choice, fromLibrary)}
      source={services.source}
    />
  ) : (
    <PetAnimationPanel
      itemId={item.id}
      state={scene?.state ?? null}
      message={scene?.message}
      clips={scene?.clips ?? []}
      current={clips.petPlayback?.clip ?? scene?.playing ?? null}
      favorites={favorites}
      toggleFavorite={toggleFavorite}
      choose={clips.playPet}
    />
  );
}
