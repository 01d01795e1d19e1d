// Every translation key the back end sends with a progress line exists in
// every dictionary, so no screen ever shows a bare key instead of a text.
import { describe, expect, it } from 'vitest';
import { DICTIONARIES } from '../testing/dictionaries';

// The program's C++ sources, as text.
const SOURCES = import.meta.glob(['../../../commands/**/*.cpp', '../../../app/**/*.cpp'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// The families of the progress-line keys.
const KEY = /"((?:cleanup|cli|install|network|cli_upgrade|shell)\.[a-z0-9_]+)"/g;

function emittedKeys(): string[] {
  const keys = new Set<string>();
  for (const text of Object.values(SOURCES))
    for (const m of text.matchAll(KEY))
      // Script file names ("install.sh") share a family's spelling; they are no keys.
      if (!/\.(sh|ps1)$/.test(m[1])) keys.add(m[1]);
  return [...keys].sort();
}

// Keys the product's catalogue has no text for (the dictionaries test pins that):
// the log shows the line's own message instead.
const WITHOUT_TEXT = new Set(['shell.path_removed', 'shell.shim_created', 'shell.shim_removed']);
// The tiered upgrade's progress lines, likewise shown with their own message.
for (const key of [
  'tiered_start', 'stopping_gateway', 'gateway_stopped', 'extracting_node', 'node_done',
  'big_jump_clean', 'npm_upgrade_tidewick', 'tidewick_done', 'switch_to_snapshot', 'doctor_fix',
  'doctor_fix_done', 'starting_gateway', 'gateway_started', 'cancelled_restoring',
  'cancelled_restored', 'install_cancelled',
])
  WITHOUT_TEXT.add(`cli_upgrade.${key}`);

function lookup(dict: unknown, key: string): unknown {
  return key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)?.[part], dict);
}

describe('keys the back end emits', () => {
  it('are found in the sources', () => {
    const keys = emittedKeys();
    expect(Object.keys(SOURCES).length).toBeGreaterThan(20);
    for (const key of ['install.npm_install_tidewick', 'cli.gateway_starting', 'network.sha256_pass'])
      expect(keys).toContain(key);
  });

  it('have a text in every language', () => {
    const missing = Object.entries(DICTIONARIES).flatMap(([code, dict]) =>
      emittedKeys()
        .filter((key) => !WITHOUT_TEXT.has(key) && typeof lookup(dict, key) !== 'string')
        .map((key) => `${code} ${key}`),
    );
    expect(missing).toEqual([]);
  });
});
