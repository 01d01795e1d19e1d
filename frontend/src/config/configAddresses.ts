// The configuration services' addresses: the build configuration's address
// with this installation's identity added.
import { invoke } from '../services/bridge';
import { buildConfig } from './buildConfig';

// Adds the app id, union id and version to a configuration address; each
// identity read has its own fallback so one failure never blocks the other.
export async function buildConfigUrl(url: string): Promise<string> {
  const address = new URL(url);
  const [unionId, version] = await Promise.all([
    invoke<number>('get_union_id_cmd').then(
      (v) => v,
      () => buildConfig.ids.defaultUnionId,
    ),
    invoke<string>('get_app_version').then(
      (v) => v,
      () => '0.0.0.0',
    ),
  ]);
  address.searchParams.set('a', String(buildConfig.ids.appId));
  address.searchParams.set('u', String(unionId));
  address.searchParams.set('v', String(version));
  return address.toString();
}

export function getManifestUrl(): Promise<string> {
  return buildConfigUrl(buildConfig.api.manifestApiUrl);
}
