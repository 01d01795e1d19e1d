import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, rejectWith } from '../testing/fakeBridge';
import { analytics } from './analytics';
import { eventReporter } from './eventReporter';
import { archiveKind, cdnFaster, mirrorDigest, selectRoutes, type Manifest, type RouteRun } from './deploySources';

let reports: unknown[];
let tracks: unknown[];

beforeEach(() => {
  reports = [];
  tracks = [];
  vi.spyOn(eventReporter, 'report').mockImplementation((c) => void reports.push(c));
  vi.spyOn(analytics, 'track').mockImplementation((n, p) => void tracks.push([n, p]));
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__TIDEWICK__;
  localStorage.clear();
});

function remoteSources(sources: unknown) {
  localStorage.setItem('tidewick-remote-config-cache', JSON.stringify({ data: { deploy: { sources } }, fetchedAt: Date.now() }));
}

function run(manifest: Manifest | null = null): RouteRun & { lines: string[]; subSteps: string[] } {
  const lines: string[] = [];
  const subSteps: string[] = [];
  return {
    installDir: '/home/u/kzqtidewick/',
    manifest,
    platformKey: 'linux-x64',
    existing: null,
    lines,
    subSteps,
    log: (l) => void lines.push(l),
    setSubStep: (k) => void subSteps.push(k),
  };
}

const reply = (sourceType: string, url: string, eventId: number) => ({
  url,
  sampleUrl: `${url}/sample`,
  eventId,
  sourceType,
  latencyMs: 12,
  speedKbps: 900.25,
  probed: [
    { url, sampleUrl: `${url}/sample`, reachable: true, latencyMs: 12, speedKbps: 900.25 },
    { url: 'https://dead.example', sampleUrl: null, reachable: false, latencyMs: 0, speedKbps: 0 },
  ],
});

describe('cdnFaster', () => {
  it.each([
    [0, 500, false],
    [400, 900, true],
    [400, 800, false],
    [900, 2000, true],
    [1843.1, 100000, true],
    [1843.2, 100000, false],
    [1900, 100000, false],
    [400, 0, false],
  ])('public %d KB/s against CDN %d KB/s gives %s', (pub, cdn, expected) => {
    expect(cdnFaster(pub, cdn)).toBe(expected);
  });
});

describe('selectRoutes', () => {
  it('measures both kinds once per run with sample files, the npm prefix registry and the reports', async () => {
    remoteSources({
      node: [{ url: ' https://mirror.example/node/ ', eventId: 207 }],
      npm: [
        { url: ' https://registry.example ', eventId: 221 },
        { url: '', eventId: 222 },
        { url: 'https://zero.example', eventId: 0 },
      ],
    });
    const bridge = installFakeBridge({
      select_best_deploy_source: (a: Record<string, unknown> | undefined) =>
        a?.sourceType === 'node' ? reply('node', 'https://mirror.example/node', 207) : reply('npm', 'https://registry.example', 221),
    });
    const r = run({ node: { version: '22.24.0' }, tidewick_with_deps: { version: '2026.1.2' } });
    const rows: string[] = [];
    const routes = await selectRoutes(r, 1048576, (row, phase) => rows.push(`${row}:${phase}`));

    expect(bridge.named('select_best_deploy_source')).toEqual([
      {
        sourceType: 'node',
        candidates: [
          { url: 'https://mirror.example/node/', eventId: 207, sampleUrl: 'https://mirror.example/node/v22.24.0/node-v22.24.0-linux-x64.tar.gz' },
        ],
        sampleBytes: 1048576,
      },
      {
        sourceType: 'npm',
        candidates: [{ url: 'https://registry.example', eventId: 221, sampleUrl: 'https://registry.example/tidewick/-/tidewick-2026.1.2.tgz' }],
        npmrcPath: '/home/u/kzqtidewick/tools/tidewick/.npmrc',
        sampleBytes: 1048576,
      },
    ]);
    expect(rows).toEqual(['route_node:running', 'route_node:pass', 'route_npm:running', 'route_npm:pass']);
    expect(r.subSteps).toEqual(['deploy.tier_selecting']);
    expect(r.lines).toContain('[分层部署] Node 线路 https://mirror.example/node/sample：可达 12ms / 900.3KB/s');
    expect(r.lines).toContain('[分层部署] Node 线路 https://dead.example：不可达');
    expect(r.lines).toContain('[分层部署] npm 命中：https://registry.example/sample (12ms, 900.3KB/s)');
    expect(reports).toEqual([207, 221]);
    expect(tracks).toContainEqual(['deploy_source_selected', { source_type: 'npm', source_key: 'https://registry.example', event_id: 221 }]);

    // The run keeps its selection: no second measurement.
    const again = await selectRoutes({ ...r, existing: routes });
    expect(again).toBe(routes);
    expect(bridge.named('select_best_deploy_source')).toHaveLength(2);
  });

  it('leaves out sample files when versions are unknown and sends the default sample size', async () => {
    const bridge = installFakeBridge({ select_best_deploy_source: (a: Record<string, unknown> | undefined) => reply(String(a?.sourceType), 'https://x.example', 249) });
    await selectRoutes(run());
    const [node] = bridge.named('select_best_deploy_source');
    expect(node).toEqual({ sourceType: 'node', candidates: [{ url: 'https://nodejs.org/dist', eventId: 249 }] });
  });

  it('returns nothing with a warning when a kind lists only CDN addresses', async () => {
    remoteSources({ npm: [{ url: 'https://cdn.kzqtidewick.com/npm/', eventId: 221 }] });
    const bridge = installFakeBridge({});
    const r = run();
    expect(await selectRoutes(r)).toBeNull();
    expect(bridge.calls).toEqual([]);
    expect(r.lines).toEqual(['⚠️ 分层择优候选源不足: node=1, npm=0，跳过分层择优']);
  });

  it('passes a rejected measurement on to the caller', async () => {
    installFakeBridge({ select_best_deploy_source: rejectWith('probe failed') });
    await expect(selectRoutes(run())).rejects.toBe('probe failed');
  });
});

describe('Node.js archives', () => {
  it.each([
    ['node/v22/node-v22-linux-x64.tar.gz', 'tar.gz'],
    ['x.tgz?sig=1', 'tar.gz'],
    ['x.tar.zst', 'tar.zst'],
    ['x.tar.xz', 'tar.xz'],
    ['X.ZIP', 'zip'],
    [undefined, 'tar.gz'],
  ])('takes the kind of %s as %s', (url, kind) => {
    expect(archiveKind(url)).toBe(kind);
  });

  it('finds the archive digest in an https mirror list and trusts no plain http list', async () => {
    const sum = 'ab'.repeat(32);
    const bridge = installFakeBridge({
      fetch_cdn_manifest: `${'cd'.repeat(32)}  node-v22.1.0-linux-arm64.tar.gz\n${sum.toUpperCase()}  node-v22.1.0-linux-x64.tar.gz\n`,
    });
    expect(await mirrorDigest('https://m.example/dist/', '22.1.0', 'node-v22.1.0-linux-x64.tar.gz')).toBe(sum);
    expect(bridge.named('fetch_cdn_manifest')).toEqual([{ url: 'https://m.example/dist/v22.1.0/SHASUMS256.txt' }]);
    expect(await mirrorDigest('https://m.example/dist', '22.1.0', 'node-v22.1.0-linux-x86.tar.gz')).toBeUndefined();
    expect(await mirrorDigest('http://m.example/dist', '22.1.0', 'node-v22.1.0-linux-x64.tar.gz')).toBeUndefined();
    expect(bridge.named('fetch_cdn_manifest')).toHaveLength(2);
  });
});
