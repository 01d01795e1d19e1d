// The levels of the user log, shared by the stores that write to it.
export type LogLevel = 'info' | 'success' | 'warning' | 'error';
