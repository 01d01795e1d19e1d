import { describe, expect, it } from 'vitest';
import { isCancelled, parseTokenServiceError, platformSetupErrorText } from './failures';

const t = (key: string) => `<${key}>`;

describe('recognised failure forms', () => {
  it('treats any text holding "cancelled" as a user cancel', () => {
    expect(isCancelled('cancelled')).toBe(true);
    expect(isCancelled(new Error('download cancelled by user'))).toBe(true);
    expect(isCancelled('HTTP 500')).toBe(false);
  });

  it.each([
    ['{"code":"TOKEN_NOT_FOUND","message":"m","retryable":false}', '<wizard.platform_error_no_token>'],
    ['{"code":"BRIDGE_UNAVAILABLE","message":"m","retryable":true}', '<wizard.platform_error_verify_failed>'],
    ['{"code":"NETWORK_ERROR","message":"m","retryable":true}', '<wizard.platform_error_network>'],
    ['{"code":"AUTH_FAILED","message":"m","retryable":false}', '<wizard.platform_error_auth>'],
    ['{"code":"QUOTA","message":"额度不足","retryable":false}', '额度不足'],
    ['login_required', '<wizard.platform_error_login_required>'],
    ['{"code": broken', '{"code": broken'],
    ['"just a string"', '"just a string"'],
    ['start_gateway 前端超时 (45s)', 'start_gateway 前端超时 (45s)'],
  ])('shows %s as %s', (error, shown) => {
    expect(platformSetupErrorText(error, t)).toBe(shown);
    expect(platformSetupErrorText(new Error(error), t)).toBe(shown);
  });

  it('parses the token-service form only when it carries a code', () => {
    expect(parseTokenServiceError('{"code":"X","message":"m","retryable":true}')).toEqual({
      code: 'X',
      message: 'm',
      retryable: true,
    });
    expect(parseTokenServiceError('{"message":"m"}')).toBeNull();
    expect(parseTokenServiceError('null')).toBeNull();
    expect(parseTokenServiceError('Command token_x not found')).toBeNull();
  });
});
