// Plays the clips of an animated item: the idle by default, the requested preset or library clip,
// a timeline clip that the transport pauses and seeks, and the eye gaze after every pose update.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { AnimationMixer, LoopOnce, LoopRepeat, type AnimationAction, type Object3D } from "three";
import { EyeGaze } from "../eyes/gaze";
import { isPoseClip, LOOPING_CLIPS, type ClipEntry } from "./clipEntry";
import { holdPosition, takePosition } from "./heldPlayback";

export interface ClipRequest {
  serial: number;
  clip: string | null;
  source: string;
  loop?: boolean;
}

export interface TimelineReport {
  clip: string;
  source: string;
  serial: number;
  duration: number;
  time: number;
  paused: boolean;
}

export interface ClipTransport {
  setPaused: (serial: number, paused: boolean) => void;
  seek: (serial: number, time: number) => void;
}

type Mode = "automatic" | "rest" | "explicit";

interface Playing {
  entry: ClipEntry;
  action: AnimationAction;
  mode: Mode;
  repeat: boolean;
  pose: boolean;
  timeline?: { clip: string; source: string; serial: number; duration: number };
  finished: boolean;
}

export interface ClipPlayerProps {
  model: Object3D;
  clips: readonly ClipEntry[];
  request?: ClipRequest | null;
  reduced: boolean;
  onPlaying?: (id: string | null) => void;
  onTimeline?: (report: TimelineReport | null) => void;
  transport?: RefObject<ClipTransport | null>;
  syncCamera?: RefObject<(() => void) | null>;
  suspended?: boolean;
}

const REPORT_INTERVAL_MS = 100;

export function ClipPlayer(props: ClipPlayerProps) {
  const { model, clips, request, reduced, suspended } = props;
  const invalidate = useThree((state) => state.invalidate);
  const mixer = useMemo(() => new AnimationMixer(model), [model]);
  const gaze = useMemo(() => EyeGaze(model), [model]);
  const playing = useRef<Playing | null>(null);
  const handled = useRef({ serial: -Infinity, loop: undefined as boolean | undefined });
  const lastReport = useRef(0);
  const latest = useRef(props);
  latest.current = props;

  const timelineOf = (state: Playing): TimelineReport | null =>
    state.timeline ? { ...state.timeline, time: state.pose ? 0 : state.action.time, paused: state.pose || state.action.paused || state.finished } : null;

  const applyPose = () => {
    mixer.update(0);
    const state = playing.current;
    gaze.sample(state ? state.action.time : 0, state ? state.entry.clip : null);
    latest.current.syncCamera?.current?.();
    invalidate();
  };

  const report = (state: Playing | null, old?: Playing | null) => {
    const now = state ? timelineOf(state) : null;
    if (now) latest.current.onTimeline?.(now);
    else if (old?.timeline) latest.current.onTimeline?.({ ...timelineOf(old)!, paused: true });
  };

  const start = (entry: ClipEntry | undefined, mode: Mode, from?: ClipRequest) => {
    const old = playing.current;
    if (old) {
      old.action.stop();
      if (old.entry.source === "library") mixer.uncacheAction(old.entry.clip, model);
    }
    if (!entry) {
      playing.current = null;
      latest.current.onPlaying?.(null);
      report(null, old);
      applyPose();
      return;
    }
    const action = mixer.clipAction(entry.clip, model);
    const repeat = from?.loop ?? LOOPING_CLIPS.has(entry.id);
    const pose = isPoseClip(entry.clip);
    action.reset();
    action.setLoop(repeat ? LoopRepeat : LoopOnce, Infinity);
    action.clampWhenFinished = true;
    action.play();
    action.paused = mode === "rest" || (mode === "automatic" && latest.current.reduced) || pose;
    const state: Playing = { entry, action, mode, repeat, pose, finished: false };
    if (from) {
      const source = entry.source ?? "preset";
      state.timeline = { clip: entry.id, source, serial: from.serial, duration: pose ? 0 : entry.clip.duration };
      // The same request on a kept model goes on from where its clip stood.
      const held = takePosition(model, entry.id, source, from.serial);
      if (held) {
        action.time = held.time;
        action.paused = held.paused;
        state.finished = held.finished;
      }
    }
    playing.current = state;
    applyPose();
    latest.current.onPlaying?.(mode === "explicit" ? entry.id : null);
    if (state.timeline || old?.timeline) report(state, old);
  };

  const idleEntry = () => latest.current.clips.find((entry) => entry.id === "idle" && entry.source === undefined);

  useEffect(() => {
    const onFinished = (event: { action: AnimationAction }) => {
      const state = playing.current;
      if (state && state.action === event.action) state.finished = true;
    };
    mixer.addEventListener("finished", onFinished);
    return () => {
      mixer.removeEventListener("finished", onFinished);
      const state = playing.current;
      if (state?.timeline) {
        const { clip, source, serial } = state.timeline;
        holdPosition(model, { clip, source, serial, time: state.action.time, paused: state.action.paused, finished: state.finished });
      }
      playing.current = null;
      handled.current = { serial: -Infinity, loop: undefined };
      mixer.stopAllAction();
      mixer.uncacheRoot(model);
      if (state?.timeline) latest.current.onTimeline?.({ ...timelineOf(state)!, paused: true });
    };
    // The mixer belongs to the model.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mixer, model]);

  // Requests: the default idle, a new serial, or a new loop flag of the same serial.
  useEffect(() => {
    if (!playing.current) start(idleEntry(), "automatic");
    if (!request) return;
    if (request.serial > handled.current.serial) {
      const library = request.source === "library";
      const entry = request.clip === null ? undefined : clips.find((candidate) => candidate.id === request.clip && (library ? candidate.source === "library" : candidate.source === undefined));
      if (request.clip === null || entry || !library) handled.current = { serial: request.serial, loop: request.loop };
      if (request.clip === null) start(idleEntry(), "rest");
      else if (entry) start(entry, "explicit", request);
      else if (library && playing.current?.mode !== "rest") start(idleEntry(), "rest");
      return;
    }
    const state = playing.current;
    if (request.serial === handled.current.serial && request.loop !== handled.current.loop) {
      handled.current = { ...handled.current, loop: request.loop };
      if (state?.timeline && state.timeline.serial === request.serial && request.loop !== undefined) {
        state.repeat = request.loop;
        state.action.setLoop(request.loop ? LoopRepeat : LoopOnce, Infinity);
      }
      return;
    }
    if (state && state.mode === "automatic" && !state.pose) {
      state.action.paused = reduced;
      invalidate();
    }
    // Each change of the request, the clips or the motion setting is looked at once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request, clips, reduced]);

  // Reduced motion also applies without a request.
  useEffect(() => {
    const state = playing.current;
    if (state && state.mode === "automatic" && !state.pose) {
      state.action.paused = reduced;
      invalidate();
    }
  }, [reduced, invalidate]);

  const transport = props.transport;
  useEffect(() => {
    if (!transport) return;
    const current = (serial: number) => {
      const state = playing.current;
      return state?.timeline && state.timeline.serial === serial ? state : null;
    };
    transport.current = {
      setPaused(serial, paused) {
        const state = current(serial);
        if (!state || state.pose) return;
        const now = state.action.paused || state.finished;
        if (now === paused) return;
        if (!paused && (state.finished || state.action.time >= state.entry.clip.duration)) {
          state.action.reset();
          state.action.play();
          state.finished = false;
        }
        state.action.paused = paused;
        applyPose();
        if (!paused) latest.current.onPlaying?.(state.entry.id);
        report(state);
      },
      seek(serial, time) {
        const state = current(serial);
        if (!state) return;
        state.action.paused = true;
        state.action.time = Math.min(Math.max(0, time), state.entry.clip.duration);
        applyPose();
        report(state);
      },
    };
    return () => {
      transport.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [transport, mixer]);

  // Before other frame work, so the pose is current when the scene draws.
  useFrame((_, delta) => {
    const state = playing.current;
    if (suspended || !state || state.action.paused || state.finished) return;
    mixer.update(Math.min(delta, 0.05));
    gaze.sample(state.action.time, state.entry.clip);
    if (state.finished) {
      if (state.timeline) {
        latest.current.onPlaying?.(null);
        report(state);
      } else {
        start(idleEntry(), "automatic");
      }
    } else if (state.timeline) {
      const now = performance.now();
      if (now - lastReport.current >= REPORT_INTERVAL_MS) {
        lastReport.current = now;
        report(state);
      }
    }
    invalidate();
  }, -1);

  return null;
}
