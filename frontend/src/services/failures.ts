// The failure forms of back-end calls that the screens tell apart.
import { errorText } from './bridge';

// A download or npm install stopped by its cancel command: no error message.
export function isCancelled(e: unknown): boolean {
  return errorText(e).includes('cancelled');
}

export interface TokenServiceError {
  code: string;
  message: string;
  retryable: boolean;
}

// The token-service commands reject with a JSON text {code, message, retryable}.
export function parseTokenServiceError(e: unknown): TokenServiceError | null {
  const text = errorText(e);
  try {
    const v: unknown = JSON.parse(text);
    if (typeof v !== 'object' || v === null) return null;
    const o = v as Record<string, unknown>;
    if (typeof o.code !== 'string') return null;
    return {
      code: o.code,
      message: typeof o.message === 'string' ? o.message : '',
      retryable: o.retryable === true,
    };
  } catch {
    return null;
  }
}

const tokenCodeKeys: Record<string, string> = {
  TOKEN_NOT_FOUND: 'wizard.platform_error_no_token',
  BRIDGE_UNAVAILABLE: 'wizard.platform_error_verify_failed',
  NETWORK_ERROR: 'wizard.platform_error_network',
  AUTH_FAILED: 'wizard.platform_error_auth',
};

type Translate = (key: string) => string;

// The text shown for a failed call of the built-in platform's setup: a known
// token-service code or the login-not-ready answer by its key, another code by
// its message, and anything else unchanged.
export function platformSetupErrorText(e: unknown, t: Translate): string {
  const text = errorText(e);
  if (text === 'login_required') return t('wizard.platform_error_login_required');
  const parsed = parseTokenServiceError(text);
  if (!parsed) return text;
  const key = tokenCodeKeys[parsed.code];
  return key ? t(key) : parsed.message;
}
