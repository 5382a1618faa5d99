// Plays the rig's clips: a looping idle (or a still rest), and inspect, draw and reload once each
// when the studio asks, returning to the rest afterwards.
import { useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef } from "react";
import { AnimationMixer, LoopOnce, LoopRepeat, type AnimationAction, type AnimationClip } from "three";
import type { FirstPersonRig } from "./loadFirstPersonRig";

export interface FirstPersonAnimatorProps {
  rig: FirstPersonRig;
  inspect: number;
  animation: { action: string; serial: number } | null;
  /** An accessory is placed on the gloves: the hands hold still. */
  paused: boolean;
  reduced: boolean;
}

export function FirstPersonAnimator({ rig, inspect, animation, paused, reduced }: FirstPersonAnimatorProps) {
  const invalidate = useThree((state) => state.invalidate);
  const mixer = useMemo(() => new AnimationMixer(rig.model), [rig]);
  const actions = useMemo(() => {
    const make = (clip: AnimationClip | undefined, loop: boolean) => {
      if (!clip) return undefined;
      const action = mixer.clipAction(clip);
      action.setLoop(loop ? LoopRepeat : LoopOnce, Infinity);
      action.clampWhenFinished = !loop;
      return action;
    };
    return { idle: make(rig.idle, true), inspect: make(rig.clip, false), draw: make(rig.draw, false), reload: make(rig.reload, false) };
  }, [mixer, rig]);
  const rest = actions.idle ?? actions.inspect ?? actions.draw ?? actions.reload;
  const loopingIdle = actions.idle !== undefined && (rig.idle?.duration ?? 0) > 0;
  const state = useRef({ oneShot: null as AnimationAction | null, inspect: 0, serial: animation?.serial ?? 0 });
  const latest = useRef({ inspect, animation, paused, reduced });
  latest.current = { inspect, animation, paused, reduced };

  const startRest = () => {
    if (!rest) return;
    rest.reset();
    rest.play();
    rest.paused = !loopingIdle || latest.current.reduced;
    if (rest !== actions.idle) rest.time = 0;
  };

  useEffect(() => {
    startRest();
    mixer.update(0);
    invalidate();
    return () => {
      mixer.stopAllAction();
      mixer.uncacheRoot(rig.model);
    };
    // The mixer and its actions belong to the rig.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mixer, rig]);

  useEffect(() => invalidate(), [inspect, animation, paused, reduced, invalidate]);

  useFrame((_, delta) => {
    const now = latest.current;
    if (now.paused) return;
    const playing = state.current;
    const start = (action: AnimationAction | undefined) => {
      if (!action) return;
      playing.oneShot?.stop();
      rest?.stop();
      action.reset();
      action.play();
      playing.oneShot = action;
    };
    if (now.inspect > playing.inspect) {
      playing.inspect = now.inspect;
      start(actions.inspect);
    }
    if (now.animation && now.animation.serial > playing.serial) {
      playing.serial = now.animation.serial;
      const action = now.animation.action === "draw" ? actions.draw : now.animation.action === "reload" ? actions.reload : undefined;
      start(action);
    }
    if (playing.oneShot) {
      mixer.update(Math.min(delta, 0.05));
      const clip = playing.oneShot.getClip();
      if (playing.oneShot.time >= clip.duration || !playing.oneShot.isRunning()) {
        playing.oneShot.stop();
        playing.oneShot = null;
        startRest();
        mixer.update(0);
      }
      invalidate();
      return;
    }
    if (rest && rest === actions.idle && loopingIdle) {
      rest.paused = now.reduced;
      if (!now.reduced) {
        mixer.update(Math.min(delta, 0.05));
        invalidate();
      }
    }
    // Before other frame work, so that what follows the hands sees this frame's pose.
  }, -1);
  return null;
}
