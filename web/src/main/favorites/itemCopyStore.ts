// Item copies: saved variants of one catalogue item with their own finish and accessories,
// numbered per item, oldest first.
import { useMemo } from "react";
import { isFiniteNumber, isPlainObject } from "../../shared/storage";
import type { AccessoryRecord } from "../../model/accessories/record";
import type { Finish } from "../../model/catalog/wear";
import { pageStorage, readList, useStoredList, writeList, type StorageLike } from "../loadouts/storedList";

export const ITEM_COPIES_KEY = "velmora.item-copies.v1";

export interface ItemCopy {
  id: string;
  itemId: string;
  number: number;
  finish: Finish;
  cosmetics?: AccessoryRecord;
  petAnimation?: string;
}

/** What a copy holds of its item; the only fields an edit may change. */
export interface CopySnapshot {
  finish: Finish;
  cosmetics?: AccessoryRecord;
  petAnimation?: string;
}

export interface ItemCopyOperations {
  add(itemId: string, snapshot: CopySnapshot): boolean;
  edit(id: string, fields: Partial<CopySnapshot>): boolean;
  remove(id: string): boolean;
}

export interface ItemCopyStore extends ItemCopyOperations {
  copies: ItemCopy[];
}

export function readItemCopy(value: unknown): ItemCopy | null {
  const valid =
    isPlainObject(value) &&
    typeof value.id === "string" &&
    typeof value.itemId === "string" &&
    Number.isSafeInteger(value.number) &&
    isPlainObject(value.finish) &&
    isFiniteNumber(value.finish.seed) &&
    isFiniteNumber(value.finish.float);
  return valid ? (value as unknown as ItemCopy) : null;
}

export const readItemCopies = (storage: StorageLike | null) => readList(storage, ITEM_COPIES_KEY, readItemCopy);

const EDITABLE = ["finish", "cosmetics", "petAnimation"] as const;

function snapshotFields(fields: Partial<CopySnapshot>): Partial<CopySnapshot> {
  const picked: Partial<CopySnapshot> = {};
  for (const name of EDITABLE) if (Object.hasOwn(fields, name)) Object.assign(picked, { [name]: structuredClone(fields[name]) });
  return picked;
}

export function itemCopyOperations(
  storage: StorageLike | null,
  publish: (list: ItemCopy[]) => void,
  newId: () => string = () => crypto.randomUUID(),
): ItemCopyOperations {
  const attempt = (change: (list: ItemCopy[]) => ItemCopy[]) => {
    try {
      const next = change(readItemCopies(storage));
      writeList(storage, ITEM_COPIES_KEY, next);
      publish(next);
      return true;
    } catch {
      return false;
    }
  };
  return {
    add: (itemId, snapshot) =>
      attempt((list) => {
        const highest = Math.max(0, ...list.filter((copy) => copy.itemId === itemId).map((copy) => copy.number));
        return [...list, { ...snapshotFields(snapshot), finish: structuredClone(snapshot.finish), id: newId(), itemId, number: highest + 1 }];
      }),
    edit: (id, fields) =>
      attempt((list) => {
        if (!list.some((copy) => copy.id === id)) throw new Error("The copy no longer exists.");
        return list.map((copy) => (copy.id === id ? { ...copy, ...snapshotFields(fields) } : copy));
      }),
    remove: (id) => attempt((list) => list.filter((copy) => copy.id !== id)),
  };
}

const readPageCopies = () => readItemCopies(pageStorage());

export function useItemCopyStore(): ItemCopyStore {
  const [copies, publish] = useStoredList(ITEM_COPIES_KEY, readPageCopies);
  const operations = useMemo(() => itemCopyOperations(pageStorage(), publish), [publish]);
  return { copies, ...operations };
}
