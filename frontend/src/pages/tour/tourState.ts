// Which feature tours this PC has seen (kept in local storage), and the
// memory-only mark that lets one tour at most start per run of the page.
import { readJson, StorageKeys, writeJson } from '../../services/storage';

export interface TourState {
  deployTourShown?: boolean;
  dashboardTourShown?: boolean;
}

const isObject = (v: unknown): v is TourState => typeof v === 'object' && v !== null && !Array.isArray(v);

export function readTourState(): TourState {
  return readJson(StorageKeys.tourState, isObject) ?? {};
}

export function markTourShown(patch: TourState): void {
  writeJson(StorageKeys.tourState, { ...readTourState(), ...patch });
}

let started = false;

export function markTourStarted(): void {
  started = true;
}

export function canShowDeployTour(): boolean {
  return !started && readTourState().deployTourShown !== true;
}

export function canShowDashboardTour(providerKey: string | null | undefined): boolean {
  return !started && providerKey !== 'builtin-platform' && readTourState().dashboardTourShown !== true;
}
