// Clips on the studio stage: the request the view plays (the agent's from the workspace, a pet's
// of this screen or remembered for it), its timeline and the transport that pauses and seeks it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ClipTransport, TimelineReport } from "../../viewer/playback/ClipPlayer";
import type { PlaybackRequest } from "../../model/animations/animationChoice";
import { animationLabel } from "../animations/clipKind";
import { observable, type TimelineState } from "../animations/timeline";
import type { StudioItemKind } from "../../model/catalog/itemKind";
import type { StudioSubject } from "./studioSubject";

interface PetRequest {
  itemId: string;
  clip: string | null;
  loop: boolean;
  serial: number;
}

export type StudioClips = ReturnType<typeof usePetAnimation>;

/** The bar the last studio showed. */
let shownTimeline: TimelineState | null = null;

export function usePetAnimation(subject: StudioSubject, kind: StudioItemKind, english: boolean) {
  const { item, setPetAnimation } = subject;
  const agent = kind.kind === "agent";
  const pet = kind.kind === "pet";
  const [petRequest, setPetRequest] = useState<PetRequest | null>(null);
  // A pet without a request of this screen plays the clip remembered for it.
  const petPlayback =
    petRequest && petRequest.itemId === item.id ? petRequest : pet && subject.petAnimation ? { itemId: item.id, clip: subject.petAnimation, loop: true, serial: 0 } : null;
  const playback: PlaybackRequest | null = agent
    ? subject.agentPlayback ?? null
    : pet && petPlayback ? { clip: petPlayback.clip, source: "preset", loop: petPlayback.loop, serial: petPlayback.serial } : null;
  // A studio opened again starts from the bar it left: a kept model goes on with the same request.
  const timeline = useMemo(() => observable<TimelineState | null>(shownTimeline), []);
  const transport = useRef<ClipTransport | null>(null);
  // The view stops its clip after the studio has gone: that stop is not what the bar showed.
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const onTimeline = useCallback(
    (report: TimelineReport | null) => {
      const state = report ? { serial: report.serial, clip: report.clip, source: report.source, time: report.time, duration: report.duration, paused: report.paused } : null;
      if (mounted.current) shownTimeline = state;
      timeline.publish(state);
    },
    [timeline],
  );
  const playPet = useCallback(
    (clip: string | null) => {
      setPetRequest((now) => ({ itemId: item.id, clip, loop: now && now.itemId === item.id ? now.loop : true, serial: Math.max(1, (now?.serial ?? 0) + 1) }));
      if (clip !== null) setPetAnimation?.(item.id, clip);
    },
    [item.id, setPetAnimation],
  );
  const setPetLoop = (loop: boolean) => setPetRequest((now) => (now ? { ...now, loop } : now));
  const chosen = subject.agentAnimation;
  const chosenLabel = chosen ? (chosen.source === "preset" ? animationLabel(chosen.clip, english) : chosen.label) : null;
  return { petPlayback, playback, timeline, transport, onTimeline, playPet, setPetLoop, chosenLabel };
}
