// The provider-neutral tracker of named events. Batching and sending come
// with the analytics themselves; until then every call is accepted and
// nothing is sent.
export const analytics = {
  start(): Promise<void> {
    return Promise.resolve();
  },
  track(_name: string, _params?: Record<string, unknown>): void {},
  setUserId(_id: string): void {},
  clearUserId(): void {},
  flush(): Promise<void> {
    return Promise.resolve();
  },
  stop(): void {},
};
