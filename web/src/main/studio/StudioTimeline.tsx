// The timeline bar over the stage for the clip the studio plays: the agent's chosen animation or
// the pet's clip, with its own snapshot button.
import type { Ref } from "react";
import { useLanguage, useText } from "../../shared";
import type { StudioSceneStatus } from "../../viewer/inspect";
import { animationLabel } from "../animations/clipKind";
import { TimelineTransport } from "../animations/TimelineTransport";
import { shownPetClip } from "./PetAnimationPanel";
import type { StudioSubject } from "./studioSubject";
import type { StudioClips } from "./usePetAnimation";

export interface StudioTimelineProps {
  agent: boolean;
  subject: StudioSubject;
  clips: StudioClips;
  scene: StudioSceneStatus | null;
  snapshot: { save: () => void; busy: boolean };
  barRef?: Ref<HTMLDivElement>;
}

export function StudioTimeline({ agent, subject, clips, scene, snapshot, barRef }: StudioTimelineProps) {
  const text = useText();
  const english = useLanguage() === "en";
  const { petPlayback, chosenLabel } = clips;
  return (
    <TimelineTransport
      timeline={clips.timeline}
      transport={clips.transport}
      request={clips.playback}
      clipName={(agent ? chosenLabel : petPlayback?.clip ? animationLabel(petPlayback.clip, english) : null) ?? text("Выберите клип", "Choose a clip")}
      loop={agent ? subject.agentAnimation?.loop ?? true : petPlayback?.loop ?? true}
      preparing={agent && scene?.loadingClip != null && scene.loadingClip === subject.agentPlayback?.clip}
      retry={agent && scene?.clipError != null && scene.clipError.clip === subject.agentPlayback?.clip}
      play={
        agent
          ? subject.agentAnimation ? () => subject.playAnimation?.(subject.agentAnimation ?? null, false) : undefined
          : () => clips.playPet(shownPetClip(scene?.clips ?? [], petPlayback?.clip ?? null))
      }
      stop={() => (agent ? subject.playAnimation?.(null, false) : clips.playPet(null))}
      setLoop={(loop) => (agent ? subject.setAnimationLoop?.(loop) : clips.setPetLoop(loop))}
      snapshot={snapshot.save}
      snapshotBusy={snapshot.busy}
      barRef={barRef}
    />
  );
}
