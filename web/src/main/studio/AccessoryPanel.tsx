// The accessory panel: the weapon's wear editor, five sticker slots, five charm slots, the
// StatTrak counter and the name tag of the record on the selected surface.
import type { ReactNode } from "react";
import { useText } from "../../shared";
import { cutNameTag, nameTagLength, NAME_TAG_LIMIT, SLOT_COUNT, STAT_TRAK_MAX, setCharmSlot, setStickerSlot, type AccessoryRecord } from "../../model/accessories/record";
import { counterDigits, hasCounterMount, carriesKnifeModule } from "../../viewer/counters/counterPlacement";
import { usedSlots, type AccessoryKind, type AccessoryTab } from "./accessoryFlows";
import { AccessorySlider } from "./AccessorySlider";

export interface AccessoryPanelProps {
  record: AccessoryRecord;
  setRecord: (record: AccessoryRecord) => void;
  tab: AccessoryTab;
  setTab: (tab: AccessoryTab) => void;
  /** Surfaces other than the weapon take charms only. */
  charmsOnly: boolean;
  wearPanel?: ReactNode;
  glovePanel?: ReactNode;
  definition?: number;
  names: ReadonlyMap<string, string>;
  selected: { sticker: number; charm: number };
  select: (kind: AccessoryKind, slot: number) => void;
  choose: (kind: AccessoryKind, slot: number) => void;
  place: (kind: AccessoryKind, slot: number) => void;
  placing: boolean;
}

const TABS: { tab: AccessoryTab; label: string }[] = [
  { tab: "wear", label: "Wear and pattern" },
  { tab: "sticker", label: "Stickers" },
  { tab: "charm", label: "Charms" },
  { tab: "stattrak", label: "StatTrak" },
  { tab: "nametag", label: "Name tag" },
  { tab: "gloves", label: "Glove finish" },
];

const FINE_STEP = 0.0015;

/** Moves a placement's point along the surface's tangent axes. */
function nudged(point: [number, number, number], normal: [number, number, number], right: number, up: number): [number, number, number] {
  const reference = Math.abs(normal[1]) > 0.98 ? [1, 0, 0] : [0, 1, 0];
  const cross = (a: number[], b: number[]) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const unit = (v: number[]) => {
    const length = Math.hypot(v[0], v[1], v[2]) || 1;
    return v.map((entry) => entry / length);
  };
  const tangent = unit(cross(reference, normal));
  const bitangent = unit(cross(normal, tangent));
  return [0, 1, 2].map((axis) => point[axis] + (tangent[axis] * right + bitangent[axis] * up) * FINE_STEP) as [number, number, number];
}

function SlotRow(props: {
  kind: AccessoryKind; slots: readonly unknown[]; names: ReadonlyMap<string, string>; selected: number; placing: boolean;
  onSlot: (slot: number, filled: boolean) => void; onRemove: (slot: number) => void;
}) {
  const { kind, slots, names, selected, placing, onSlot, onRemove } = props;
  return (
    <div className="accessory-slots" role="list">
      {Array.from({ length: SLOT_COUNT }, (_, slot) => {
        const entry = slots[slot] as { id: string } | null | undefined;
        const name = entry ? names.get(entry.id) ?? entry.id : null;
        return (
          <div key={slot} role="listitem" className="accessory-slot" data-filled={entry ? true : undefined}>
            {/* The slot being edited is pressed: the mark every theme shows as chosen. */}
            <button type="button" aria-pressed={slot === selected} disabled={placing} title={!entry && kind === "charm" ? "Add a charm" : undefined} onClick={() => onSlot(slot, Boolean(entry))}>
              <span className="accessory-slot-label">{`SLOT ${slot + 1}`}</span>
              <span className="accessory-slot-icon" aria-hidden="true">{entry ? "●" : "+"}</span>
              <span className="accessory-slot-name">{name ?? "Empty"}</span>
            </button>
            {entry && kind === "sticker" ? (
              <button type="button" className="accessory-slot-remove" disabled={placing} aria-label={`Remove sticker from slot ${slot + 1}`} onClick={() => onRemove(slot)}>
                ×
              </button>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

function StickerTab(props: AccessoryPanelProps) {
  const { record, setRecord, names, selected, select, choose, place, placing } = props;
  const slot = selected.sticker;
  const sticker = record.stickers[slot] ?? null;
  const filled = record.stickers.some((entry) => entry !== null);
  const update = (change: Record<string, unknown>) => sticker && setRecord(setStickerSlot(record, slot, { ...sticker, ...change }));
  return (
    <div className="studio-section-stack accessory-tab" data-tab="sticker">
      <h3>STICKER SLOTS</h3>
      <p>Select a slot to add or edit</p>
      <SlotRow
        kind="sticker"
        slots={record.stickers}
        names={names}
        selected={slot}
        placing={placing}
        onSlot={(index, full) => (full ? select("sticker", index) : choose("sticker", index))}
        onRemove={(index) => setRecord(setStickerSlot(record, index, null))}
      />
      {sticker ? (
        <div className="studio-section-stack">
          <div className="accessory-actions">
            <button type="button" disabled={placing} onClick={() => choose("sticker", slot)}>Replace sticker</button>
            <button type="button" disabled={placing} onClick={() => setRecord(setStickerSlot(record, slot, null))}>Remove sticker</button>
            <button type="button" disabled={placing} onClick={() => place("sticker", slot)}>Place</button>
          </div>
          <AccessorySlider label="Sticker wear" value={Math.round(sticker.wear * 100)} min={0} max={100} step={1} unit="%" disabled={placing} onChange={(value) => update({ wear: value / 100 })} />
          <AccessorySlider label="Rotation" value={sticker.rotation} min={-180} max={180} step={1} unit="°" disabled={placing} onChange={(value) => update({ rotation: value })} />
          <AccessorySlider label="Size" value={Math.round(sticker.scale * 100)} min={35} max={250} step={5} unit="%" disabled={placing} onChange={(value) => update({ scale: value / 100 })} />
          {sticker.placement ? (
            <div className="accessory-fine" role="group" aria-label="Fine placement">
              <span>Fine placement</span>
              {([["←", -1, 0], ["→", 1, 0], ["↑", 0, 1], ["↓", 0, -1]] as const).map(([label, right, up]) => (
                <button
                  key={label}
                  type="button"
                  disabled={placing}
                  onClick={() => sticker.placement && update({ placement: { ...sticker.placement, point: nudged(sticker.placement.point, sticker.placement.normal, right, up), surface: undefined } })}
                >
                  {label}
                </button>
              ))}
            </div>
          ) : null}
          {sticker.placement || sticker.rotation !== 0 || sticker.scale !== 1 ? (
            <button type="button" disabled={placing} onClick={() => update({ placement: undefined, rotation: 0, scale: 1 })}>Reset placement</button>
          ) : null}
        </div>
      ) : !filled ? (
        <div className="accessory-empty">
          <h4>Make it your own.</h4>
          <p>Add up to five stickers, then place them anywhere on the weapon surface.</p>
          <button type="button" disabled={placing} onClick={() => choose("sticker", slot)}>Choose a sticker</button>
        </div>
      ) : null}
    </div>
  );
}

function CharmTab(props: AccessoryPanelProps) {
  const text = useText();
  const { record, setRecord, names, selected, select, choose, place, placing } = props;
  const slot = selected.charm;
  const charm = record.charms[slot] ?? null;
  const filled = record.charms.some((entry) => entry !== null);
  const scale = charm?.scale ?? 1;
  return (
    <div className="studio-section-stack accessory-tab" data-tab="charm">
      <h3>CHARM SLOTS</h3>
      <p>{`${usedSlots(record.charms)} / ${SLOT_COUNT} · Select a slot to add or edit`}</p>
      <SlotRow
        kind="charm"
        slots={record.charms}
        names={names}
        selected={slot}
        placing={placing}
        onSlot={(index, full) => (full ? select("charm", index) : choose("charm", index))}
        onRemove={(index) => setRecord(setCharmSlot(record, index, null))}
      />
      {charm ? (
        <div className="studio-section-stack">
          <p>Follows the selected surface</p>
          <div className="accessory-actions">
            <button type="button" disabled={placing} onClick={() => choose("charm", slot)}>Replace charm</button>
            <button type="button" disabled={placing} onClick={() => place("charm", slot)}>Place</button>
            <button type="button" disabled={placing} onClick={() => setRecord(setCharmSlot(record, slot, null))}>Remove charm</button>
          </div>
          <AccessorySlider
            label={text("Размер брелока", "Charm size")}
            value={Math.round(scale * 100)}
            min={35}
            max={250}
            step={5}
            unit="%"
            disabled={placing}
            onChange={(value) => setRecord(setCharmSlot(record, slot, { ...charm, scale: value / 100 }))}
          />
          {scale !== 1 ? (
            <button type="button" disabled={placing} onClick={() => setRecord(setCharmSlot(record, slot, { ...charm, scale: 1 }))}>
              {text("Сбросить размер", "Reset size")}
            </button>
          ) : null}
          <p>Choose a mounting point on the selected model. Move it to see the charm swing.</p>
          {charm.placement ? (
            <button type="button" disabled={placing} onClick={() => setRecord(setCharmSlot(record, slot, { ...charm, placement: undefined }))}>Reset mount</button>
          ) : null}
        </div>
      ) : !filled ? (
        <div className="accessory-empty">
          <h4>Find your lucky charm.</h4>
          <p>Pick a charm, choose its mounting point and bring your loadout to life.</p>
          <button type="button" disabled={placing} onClick={() => choose("charm", slot)}>Choose a charm</button>
        </div>
      ) : null}
    </div>
  );
}

function StatTrakTab({ record, setRecord, definition }: AccessoryPanelProps) {
  const mounted = hasCounterMount(definition);
  const on = record.statTrak !== undefined;
  const withCount = (count: number | undefined) => {
    const { statTrak: _old, ...rest } = record;
    setRecord(count === undefined ? rest : { ...rest, statTrak: count });
  };
  return (
    <div className="studio-section-stack accessory-tab" data-tab="stattrak">
      <h3>STATTRAK™</h3>
      <p>Your weapon. Your count.</p>
      {mounted ? (
        <>
          <label className="accessory-switch">
            <input type="checkbox" role="switch" checked={on} onChange={(event) => withCount(event.target.checked ? 0 : undefined)} />
            <span>StatTrak counter</span>
            <small>{definition !== undefined && carriesKnifeModule(definition) ? "Engrave the original counter on the blade" : "Attach the original counter module"}</small>
          </label>
          <div className="accessory-counter-display" aria-hidden={!on || undefined}>
            <span>STATTRAK™</span>
            <strong>{counterDigits(record.statTrak ?? 0)}</strong>
            <span>CONFIRMED KILLS</span>
          </div>
          {on ? (
            <label className="accessory-field">
              <span>Kill count</span>
              <input
                type="number"
                min={0}
                max={STAT_TRAK_MAX}
                step={1}
                value={record.statTrak}
                onChange={(event) => {
                  const value = Number(event.target.value);
                  withCount(Number.isFinite(value) ? Math.round(Math.min(STAT_TRAK_MAX, Math.max(0, value))) : 0);
                }}
              />
            </label>
          ) : null}
        </>
      ) : (
        <div className="accessory-empty">
          <h4>No counter mount</h4>
          <p>This model has no physical StatTrak module. A weapon with a counter mount is required.</p>
          {on ? <button type="button" onClick={() => withCount(undefined)}>Remove counter</button> : null}
        </div>
      )}
    </div>
  );
}

function NameTagTab({ record, setRecord }: AccessoryPanelProps) {
  const tag = record.nameTag ?? "";
  const withTag = (value: string) => {
    const { nameTag: _old, ...rest } = record;
    // Spaces at the ends are kept while typing; the record itself stores the trimmed text.
    const cut = Array.from(value).slice(0, NAME_TAG_LIMIT).join("");
    setRecord(cutNameTag(cut) === "" ? rest : { ...rest, nameTag: cut });
  };
  return (
    <div className="studio-section-stack accessory-tab" data-tab="nametag">
      <h3>NAME TAG</h3>
      <p>Give your weapon a name</p>
      <label className="accessory-field">
        <span>Custom name</span>
        <input type="text" placeholder="Enter a name" value={tag} onChange={(event) => withTag(event.target.value)} />
        <small>{`${nameTagLength(tag)} / ${NAME_TAG_LIMIT}`}</small>
      </label>
      {tag !== "" ? <button type="button" onClick={() => withTag("")}>Remove name tag</button> : null}
    </div>
  );
}

export function AccessoryPanel(props: AccessoryPanelProps) {
  const { tab, setTab, charmsOnly, wearPanel, glovePanel, placing } = props;
  const tabs = charmsOnly
    ? TABS.filter((entry) => entry.tab === "charm")
    : TABS.filter((entry) => (entry.tab === "wear" ? wearPanel !== undefined : entry.tab === "gloves" ? glovePanel !== undefined : true));
  const shown = tabs.some((entry) => entry.tab === tab) ? tab : tabs[0].tab;
  return (
    <div className="accessory-panel" data-tab={shown}>
      <div className="accessory-tabs" role="tablist" aria-label="Accessories">
        {tabs.map((entry) => (
          <button key={entry.tab} type="button" role="tab" aria-selected={entry.tab === shown} disabled={placing} onClick={() => setTab(entry.tab)}>
            {entry.label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {shown === "wear" ? wearPanel : null}
        {shown === "gloves" ? glovePanel : null}
        {shown === "sticker" ? <StickerTab {...props} /> : null}
        {shown === "charm" ? <CharmTab {...props} /> : null}
        {shown === "stattrak" ? <StatTrakTab {...props} /> : null}
        {shown === "nametag" ? <NameTagTab {...props} /> : null}
      </div>
    </div>
  );
}
