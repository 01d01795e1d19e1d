// Which provider of the table a configured key and address belong to.
// Until the shared provider table is in the build, only the built-in
// platform's own key is known here.
export function resolveProviderId(providerKey: string, _baseUrl?: string): string | null {
  return providerKey === 'builtin-platform' ? providerKey : providerKey || null;
}
