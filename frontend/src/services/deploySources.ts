// Where a deployment fetches from: one Node.js download site and one npm
// registry chosen among the candidate mirrors by the program's measurement,
// the rule that prefers the maker's CDN, and the parts of the CDN manifest a
// deployment reads.
import { buildConfig } from '../config/buildConfig';
import { invoke } from './bridge';
import { reportEvent } from './eventReporter';
import { analytics } from './analytics';
import { getSourceList } from './remoteConfig';

export interface DeploySourceCandidate {
  url: string;
  eventId: number;
  sampleUrl?: string;
}

export interface ProbedSource {
  url: string;
  sampleUrl?: string | null;
  reachable: boolean;
  latencyMs: number;
  speedKbps: number;
}

export interface SourceSelection {
  url: string;
  sampleUrl?: string | null;
  eventId?: number | null;
  sourceType: 'node' | 'npm';
  latencyMs: number;
  speedKbps: number;
  npmrcWritten?: boolean;
  probed: ProbedSource[];
}

export interface Routes {
  node: SourceSelection;
  npm: SourceSelection;
}

export interface ManifestPackage {
  url?: string;
  size?: number;
  sha256?: string;
}

export interface ManifestComponent {
  version?: string;
  packages?: Record<string, ManifestPackage>;
}

export interface Manifest {
  node?: ManifestComponent;
  tidewick_with_deps?: ManifestComponent;
  [field: string]: unknown;
}

export type RowPhase = 'running' | 'pass';
export type RowCallback = (row: 'route_node' | 'route_npm', phase: RowPhase) => void;

// The CDN road is taken only against a slow public mirror (under 90 % of
// 2 MB/s) that the CDN beats by more than two to one.
const PUBLIC_FAST_ENOUGH_KBPS = 2048 * 0.9;

export function cdnFaster(publicKbps: number, cdnKbps: number): boolean {
  return publicKbps > 0 && cdnKbps > 0 && publicKbps < PUBLIC_FAST_ENOUGH_KBPS && publicKbps < 0.5 * cdnKbps;
}

export function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '');
}

// The Node.js archive of this platform as a mirror names it.
export function nodeArchiveName(version: string, platformKey: string, kind = 'tar.gz'): string {
  return `node-v${version}-${platformKey}.${kind}`;
}

export function mirrorNodeUrl(mirror: string, version: string, platformKey: string, kind = 'tar.gz'): string {
  return `${withoutTrailingSlash(mirror)}/v${version}/${nodeArchiveName(version, platformKey, kind)}`;
}

// The archive kind the address ends in; tar.gz when it names none we know.
export function archiveKind(url: string | undefined): string {
  const path = (url ?? '').split(/[?#]/)[0].toLowerCase();
  if (path.endsWith('.tar.gz') || path.endsWith('.tgz')) return 'tar.gz';
  if (path.endsWith('.tar.zst')) return 'tar.zst';
  if (path.endsWith('.tar.xz')) return 'tar.xz';
  if (path.endsWith('.zip')) return 'zip';
  return 'tar.gz';
}

export function manifestPackage(manifest: Manifest | null, component: 'node' | 'tidewick_with_deps', key: string) {
  const p = manifest?.[component]?.packages?.[key];
  return p && typeof p === 'object' ? p : undefined;
}

export function manifestVersion(manifest: Manifest | null, component: 'node' | 'tidewick_with_deps'): string | undefined {
  const v = manifest?.[component]?.version;
  return typeof v === 'string' && v.trim() !== '' ? v : undefined;
}

export function parseManifest(text: string): Manifest | null {
  try {
    const m: unknown = JSON.parse(text);
    return m && typeof m === 'object' && !Array.isArray(m) ? (m as Manifest) : null;
  } catch {
    return null;
  }
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

// A digest list is trusted only from https (or from this machine).
function trustedDigestSource(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === 'https:' || (u.protocol === 'http:' && LOOPBACK_HOSTS.has(u.hostname));
  } catch {
    return false;
  }
}

// The SHA-256 of `archive` from a Node.js mirror's SHASUMS256.txt of that
// version, or nothing when the list cannot be had or does not name it.
export async function mirrorDigest(mirror: string, version: string, archive: string): Promise<string | undefined> {
  const url = `${withoutTrailingSlash(mirror)}/v${version}/SHASUMS256.txt`;
  if (!trustedDigestSource(url)) return undefined;
  try {
    const text = await invoke<string>('fetch_cdn_manifest', { url });
    for (const line of String(text).split('\n')) {
      const m = /^([0-9a-fA-F]{64})\s+\*?(\S+)\s*$/.exec(line.trim());
      if (m && m[2] === archive) return m[1].toLowerCase();
    }
  } catch {
    // No list: the caller refuses the download.
  }
  return undefined;
}

export interface RouteRun {
  installDir: string;
  manifest: Manifest | null;
  platformKey: string | null;
  existing: Routes | null;
  log(text: string): void;
  setSubStep(key: string): void;
}

function speedPart(kbps: number): string {
  return kbps > 0 ? ` / ${kbps.toFixed(1)}KB/s` : '';
}

function logProbes(run: RouteRun, label: string, reply: SourceSelection) {
  for (const p of reply.probed ?? []) {
    const name = p.sampleUrl ?? p.url;
    run.log(
      p.reachable
        ? `[分层部署] ${label} 线路 ${name}：可达 ${p.latencyMs}ms${speedPart(p.speedKbps)}`
        : `[分层部署] ${label} 线路 ${name}：不可达`,
    );
  }
  run.log(`[分层部署] ${label} 命中：${reply.sampleUrl ?? reply.url} (${reply.latencyMs}ms, ${reply.speedKbps.toFixed(1)}KB/s)`);
}

function reportSelection(reply: SourceSelection) {
  const id = reply.eventId;
  if (typeof id !== 'number' || !Number.isInteger(id) || id <= 0) return;
  reportEvent(id);
  analytics.track('deploy_source_selected', { source_type: reply.sourceType, source_key: reply.url, event_id: id });
}

// The run's Node.js site and npm registry, measured once per run.
export async function selectRoutes(run: RouteRun, sampleBytes?: number, onRow?: RowCallback): Promise<Routes | null> {
  if (run.existing) return run.existing;
  if (!buildConfig.deploySources) {
    run.log('⚠️ 未找到 deploySources 配置，跳过分层择优');
    return null;
  }
  const node = getSourceList('node');
  const npm = getSourceList('npm');
  if (node.length === 0 || npm.length === 0) {
    run.log(`⚠️ 分层择优候选源不足: node=${node.length}, npm=${npm.length}，跳过分层择优`);
    return null;
  }
  run.setSubStep('deploy.tier_selecting');
  const nodeVersion = manifestVersion(run.manifest, 'node');
  const platformVersion = manifestVersion(run.manifest, 'tidewick_with_deps');
  run.log(`[分层部署] 候选源: node=${node.length}, npm=${npm.length}；目标版本: node=${nodeVersion ?? '?'}, tidewick=${platformVersion ?? '?'}`);

  const nodeCandidates: DeploySourceCandidate[] = node.map((c) => ({
    ...c,
    ...(run.platformKey && nodeVersion ? { sampleUrl: mirrorNodeUrl(c.url, nodeVersion, run.platformKey) } : {}),
  }));
  const npmCandidates: DeploySourceCandidate[] = npm.map((c) => ({
    ...c,
    ...(platformVersion ? { sampleUrl: `${withoutTrailingSlash(c.url)}/tidewick/-/tidewick-${platformVersion}.tgz` } : {}),
  }));
  const sample = sampleBytes !== undefined ? { sampleBytes } : {};

  onRow?.('route_node', 'running');
  const nodeReply = await invoke<SourceSelection>('select_best_deploy_source', {
    sourceType: 'node',
    candidates: nodeCandidates,
    ...sample,
  });
  onRow?.('route_node', 'pass');
  logProbes(run, 'Node', nodeReply);

  onRow?.('route_npm', 'running');
  const npmReply = await invoke<SourceSelection>('select_best_deploy_source', {
    sourceType: 'npm',
    candidates: npmCandidates,
    npmrcPath: `${withoutTrailingSlash(run.installDir)}/tools/tidewick/.npmrc`,
    ...sample,
  });
  onRow?.('route_npm', 'pass');
  logProbes(run, 'npm', npmReply);

  reportSelection(nodeReply);
  reportSelection(npmReply);
  return { node: nodeReply, npm: npmReply };
}
