// The remote configuration: fetched through `buildConfigUrl` and cached. Its
// sections and the popup rules come with the popups; until then the reader
// answers with an empty configuration and fetches nothing.
export type RemoteConfig = Record<string, unknown>;

export async function getRemoteConfig(): Promise<RemoteConfig> {
  return {};
}

export async function runPopupCheck(): Promise<void> {}
