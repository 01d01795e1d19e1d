// The `deploy:log` entries a screen keeps: the previous 200 plus the new one,
// so a burst of lines never grows the list past 201 and the oldest go first.
export interface DeployLogPayload {
  line: string;
  i18n_key?: string;
  i18n_params?: Record<string, unknown>;
}

export const DEPLOY_LOG_KEPT = 200;

export function keepDeployLog(previous: DeployLogPayload[], entry: DeployLogPayload) {
  return [...previous.slice(-DEPLOY_LOG_KEPT), entry];
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

// An entry with a key shows that key's text with its parameters, else its line.
export function deployLogText(entry: DeployLogPayload, t: Translate): string {
  return entry.i18n_key ? t(entry.i18n_key, entry.i18n_params ?? {}) : entry.line;
}
