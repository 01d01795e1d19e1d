import { describe, expect, it } from 'vitest';
import { deployLogText, keepDeployLog, type DeployLogPayload } from './deployLog';

describe('deploy:log entries', () => {
  it('keeps the previous 200 plus the new one, dropping the oldest first', () => {
    let list: DeployLogPayload[] = [];
    for (let i = 0; i < 500; i++) list = keepDeployLog(list, { line: `line ${i}` });
    expect(list).toHaveLength(201);
    expect(list[0].line).toBe('line 299');
    expect(list[200].line).toBe('line 499');
  });

  it('grows normally below the cap', () => {
    const list = keepDeployLog([{ line: 'a' }], { line: 'b' });
    expect(list.map((e) => e.line)).toEqual(['a', 'b']);
  });

  it('shows a keyed entry by its text and parameters, else its line', () => {
    const t = (key: string, params?: Record<string, unknown>) => `${key}:${JSON.stringify(params)}`;
    expect(deployLogText({ line: 'raw' }, t)).toBe('raw');
    expect(deployLogText({ line: 'raw', i18n_key: 'cleanup.done_cleaned', i18n_params: { count: 3 } }, t)).toBe(
      'cleanup.done_cleaned:{"count":3}',
    );
  });
});
