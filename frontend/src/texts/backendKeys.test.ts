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

// The tiered platform upgrade's progress lines, every one of them.
const UPGRADE_KEYS = [
  'big_jump_clean', 'cancelled_restored', 'cancelled_restoring', 'doctor_fix', 'doctor_fix_done', 'done',
  'extracting_node', 'gateway_started', 'gateway_stopped', 'install_cancelled', 'node_done',
  'npm_upgrade_tidewick', 'starting_gateway', 'stopping_gateway', 'switch_to_snapshot', 'tidewick_done',
  'tiered_start',
].map((key) => `cli_upgrade.${key}`);

// The parameters sent with a key where the source names them in place: the
// key followed by `json::Value{{"name", ...}, ...}`, or by `)` for none.
function sentParameters(): Map<string, Set<string>> {
  const sent = new Map<string, Set<string>>();
  const call = /"((?:cleanup|cli|install|network|cli_upgrade|shell)\.[a-z0-9_]+)"\s*(\)|,\s*json::Value\{((?:[^;])*?)\}\s*\))/g;
  for (const text of Object.values(SOURCES))
    for (const m of text.matchAll(call)) {
      const names = m[2] === ')' ? [] : [...(m[3] ?? '').matchAll(/\{"([A-Za-z0-9_]+)",/g)].map((n) => n[1]);
      sent.set(m[1], new Set([...(sent.get(m[1]) ?? []), names.sort().join()]));
    }
  return sent;
}

// The speed test's per-attempt line shares its key with the result line but
// carries other parameters (`speed_kbps`); the text is the result line's.
const PARAMETERS_DIFFER = new Set(['network.speed_test_result']);

const placeholders = (text: string) =>
  [...new Set([...text.matchAll(/\{\s*([A-Za-z0-9_]+)\s*\}/g)].map((m) => m[1]))].sort().join();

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

  it('name in their texts exactly the parameters the back end sends', () => {
    const sent = sentParameters();
    expect(sent.get('cli_upgrade.done')).toEqual(new Set(['count']));
    expect(sent.get('cli_upgrade.tiered_start')).toEqual(new Set(['']));
    const wrong = Object.entries(DICTIONARIES).flatMap(([code, dict]) =>
      [...sent].filter(([key]) => !PARAMETERS_DIFFER.has(key)).flatMap(([key, forms]) => {
        const text = lookup(dict, key);
        return typeof text === 'string' && [...forms].some((names) => names !== placeholders(text))
          ? [`${code} ${key}: ${text}`]
          : [];
      }),
    );
    expect(wrong).toEqual([]);
  });

  it('cover the whole upgrade family, none of it shared with the dialog buttons', () => {
    expect(emittedKeys().filter((key) => key.startsWith('cli_upgrade.'))).toEqual(UPGRADE_KEYS);
    for (const dict of Object.values(DICTIONARIES)) {
      for (const key of UPGRADE_KEYS) expect(lookup(dict, key), key).toEqual(expect.any(String));
      expect(lookup(dict, 'cli_upgrade.done')).not.toBe(lookup(dict, 'cli_upgrade.finish'));
    }
  });
});
