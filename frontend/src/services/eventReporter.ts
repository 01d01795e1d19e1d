// The queue of event codes sent to the maker's report service. Its sending
// comes with the reporter itself; until then every call is accepted and
// nothing is sent, so the screens already mark their events here.
export type EventCode = string;

export const eventReporter = {
  start(): Promise<void> {
    return Promise.resolve();
  },
  report(_code: EventCode, _extra?: Record<string, unknown>): void {},
  reportOnline(): void {},
  // Sends every queued report once.
  drain(): Promise<void> {
    return Promise.resolve();
  },
  stop(): void {},
};
