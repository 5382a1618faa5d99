// Playback of the scene's timeline. The playhead lives outside React and reaches the display at most
// 30 times a second; playback runs only while the page is shown.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import type { SceneDocument } from "../../model/scenes/sceneDocument";

export interface ScenePlayback {
  playing: boolean;
  setPlaying: (playing: boolean | ((playing: boolean) => boolean)) => void;
  /** The exact time, read by the stage every frame. */
  playhead: MutableRefObject<number>;
  /** The time as the timeline shows it. */
  shownTime: number;
  /** Moves the playhead there and stops. */
  setTime: (time: number) => void;
  stop: () => void;
}

export function useScenePlayback(active: boolean, current: () => SceneDocument): ScenePlayback {
  const [playing, setPlaying] = useState(false);
  const playhead = useRef(0);
  const [shownTime, setShownTime] = useState(0);
  const latest = useRef(current);
  latest.current = current;

  const setTime = useCallback((time: number) => {
    playhead.current = time;
    setShownTime(time);
    setPlaying(false);
  }, []);
  const stop = useCallback(() => setPlaying(false), []);

  useEffect(() => {
    if (!playing || !active) return;
    let frame = 0;
    let last = performance.now();
    let shown = 0;
    const tick = (now: number) => {
      // A frame's time stamp may precede the moment playback started: never step back.
      const step = Math.min(0.1, Math.max(0, (now - last) / 1000));
      last = now;
      const duration = latest.current().duration;
      playhead.current = (playhead.current + step) % duration;
      if (now - shown >= 1000 / 30) {
        shown = now;
        setShownTime(playhead.current);
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing, active]);
  useEffect(() => {
    if (!active) setPlaying(false);
  }, [active]);

  return { playing, setPlaying, playhead, shownTime, setTime, stop };
}
