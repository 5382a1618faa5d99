// Shapes, paging and chart geometry of the owner statistics pages.
import { isPlainObject } from "../../shared/storage";

export const PAGE_ROWS = 50;
export const POLL_MS = 15_000;

export interface DayCount {
  date: string;
  count: number;
}

export interface InstallationSummary {
  live: number;
  total: number;
  launchesHour: number;
  launchesDay: number;
  launches30d: number;
  launchesByDay: DayCount[];
  versions: { version: string; live: number; total: number }[];
}

export interface InstallationRow {
  id: string;
  online: boolean;
  lastLaunch: number | null;
  lastSeen: number;
  launches: number;
  version: string;
}

export interface ProfileSummary {
  live: number;
  total: number;
  linked: number;
  launchesDay: number;
  platforms: { platform: string; live: number; total: number }[];
}

export interface DeviceRow {
  platform: string;
  version: string;
  online: boolean;
  lastLaunch: number | null;
  lastSeen: number;
  launches: number;
}

export interface ProfileRow {
  id: string;
  online: boolean;
  linked: boolean;
  lastLaunch: number | null;
  lastSeen: number;
  launches: number;
  devices: DeviceRow[];
}

/** The last page (from 0) of `total` rows; 0 when there are none. */
export function lastPage(total: number): number {
  return Math.max(0, Math.ceil(total / PAGE_ROWS) - 1);
}

export const pageOffset = (page: number) => page * PAGE_ROWS;

export interface ChartBar {
  x: number;
  y: number;
  width: number;
  height: number;
  title: string;
}

export interface Chart {
  width: number;
  height: number;
  bars: ChartBar[];
}

/** Daily launch bars: 18 units per day, 115 high, bars 14 wide ending at 113. */
export function launchChart(days: readonly DayCount[], formatCount: (count: number) => string = String): Chart {
  const peak = Math.max(1, ...days.map((day) => day.count));
  return {
    width: 18 * days.length,
    height: 115,
    bars: days.map((day, i) => {
      const height = day.count === 0 ? 1 : Math.max(2, (106 * day.count) / peak);
      return { x: 18 * i + 2, y: 113 - height, width: 14, height, title: `${day.date} · ${formatCount(day.count)}` };
    }),
  };
}

export const asArray = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
export const asObject = <T>(value: unknown): T | null => (isPlainObject(value) ? (value as T) : null);
