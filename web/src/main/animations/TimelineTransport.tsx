// The transport bar under a playing clip: play or pause, stop, loop, the scrubber with its ruler
// and the snapshot button.
import { useEffect, useState, useSyncExternalStore, type KeyboardEvent, type Ref, type RefObject } from "react";
import { Icon, useLanguage, useText } from "../../shared";
import type { PlaybackRequest } from "../../model/animations/animationChoice";
import { formatClipTime, type Observable, type TimelineState } from "./timeline";
import "./animations.css";

export interface TransportControls {
  setPaused: (serial: number, paused: boolean) => void;
  seek: (serial: number, time: number) => void;
}

export interface TimelineTransportProps {
  timeline: Observable<TimelineState | null>;
  transport: RefObject<TransportControls | null>;
  request: PlaybackRequest | null;
  clipName: string;
  loop: boolean;
  preparing: boolean;
  retry: boolean;
  play?: () => void;
  stop: () => void;
  setLoop: (loop: boolean) => void;
  snapshot?: () => void;
  snapshotBusy?: boolean;
  barRef?: Ref<HTMLDivElement>;
}

/** The timeline state when it belongs to the request (its serial, clip and source). */
export function matchingTimeline(state: TimelineState | null, request: PlaybackRequest | null): TimelineState | null {
  if (!state || !request || request.clip === null) return null;
  const source = request.source ?? "preset";
  return state.serial === request.serial && state.clip === request.clip && state.source === source ? state : null;
}

export function TimelineTransport(props: TimelineTransportProps) {
  const { timeline, transport, request } = props;
  const text = useText();
  const english = useLanguage() === "en";
  const raw = useSyncExternalStore(timeline.subscribe, timeline.read);
  const state = matchingTimeline(raw, request);
  const duration = state?.duration ?? 0;
  const time = Math.min(state?.time ?? 0, duration || Infinity);
  const playing = state !== null && !state.paused;
  const atEnd = state !== null && state.paused && duration > 0 && time >= duration - 1e-6;
  const [scrubbing, setScrubbing] = useState(false);
  useEffect(() => {
    if (!scrubbing) return;
    const end = () => setScrubbing(false);
    window.addEventListener("pointerup", end);
    return () => window.removeEventListener("pointerup", end);
  }, [scrubbing]);

  const main = props.retry
    ? text("Повторить", "Retry")
    : playing ? text("Пауза", "Pause")
    : atEnd ? text("Воспроизвести снова", "Play again")
    : state && duration > 0 ? text("Продолжить", "Resume")
    : text("Воспроизвести", "Play");
  const toggle = () => {
    if (props.retry || !state || duration <= 0) {
      props.play?.();
      return;
    }
    transport.current?.setPaused(state.serial, !state.paused);
  };
  const seek = (value: number) => state && transport.current?.seek(state.serial, value);
  const onScrubKey = (event: KeyboardEvent<HTMLInputElement>) => {
    const step = event.shiftKey ? 0.25 : 1 / 60;
    const moves: Record<string, number> = { ArrowLeft: -step, ArrowDown: -step, ArrowRight: step, ArrowUp: step };
    if (!(event.key in moves) || !state) return;
    event.preventDefault();
    seek(Math.min(duration, Math.max(0, time + moves[event.key])));
  };
  const valueText = `${formatClipTime(time, english)} ${text("из", "of")} ${formatClipTime(duration, english)}`;

  return (
    <div ref={props.barRef} className="timeline-bar" role="group" aria-label={props.clipName} data-serial={request?.serial ?? ""} data-playing={playing}>
      <button type="button" className="timeline-main" onClick={toggle} disabled={props.preparing || (duration <= 0 && !props.play && !props.retry)} aria-busy={props.preparing || undefined}>
        <Icon name={props.preparing ? "spinner" : playing ? "pause" : "play"} size={16} />
        <span>{main}</span>
      </button>
      <button
        type="button"
        aria-label={text("Остановить анимацию", "Stop animation")}
        title={text("Остановить", "Stop")}
        disabled={!playing && !props.preparing}
        onClick={props.stop}
      >
        <Icon name="stop" size={16} />
      </button>
      <button type="button" aria-label={text("Повторять анимацию", "Loop animation")} title={text("Повторять", "Loop")} aria-pressed={props.loop} onClick={() => props.setLoop(!props.loop)}>
        <Icon name="loop" size={16} />
      </button>
      <div className="timeline-track">
        <span className="timeline-name">{props.clipName}</span>
        <input
          type="range"
          aria-label={text("Позиция в анимации", "Animation position")}
          aria-valuetext={valueText}
          min={0}
          max={duration > 0 ? duration : 1}
          step="any"
          value={time}
          onPointerDown={() => {
            setScrubbing(true);
            if (state && !state.paused) transport.current?.setPaused(state.serial, true);
          }}
          onChange={(event) => seek(Number(event.target.value))}
          onKeyDown={onScrubKey}
        />
        <div className="timeline-ruler" aria-hidden="true">
          {[0, 0.25, 0.5, 0.75, 1].map((share) => (
            <span key={share}>{formatClipTime(duration * share, english)}</span>
          ))}
        </div>
      </div>
      {props.snapshot ? (
        <button
          type="button"
          aria-label={text("Сохранить снимок", "Save screenshot")}
          title={props.snapshotBusy ? text("Сохранение снимка…", "Saving screenshot…") : text("Сохранить снимок", "Save screenshot")}
          disabled={props.snapshotBusy}
          onClick={props.snapshot}
        >
          <Icon name="camera" size={16} />
        </button>
      ) : null}
    </div>
  );
}
