import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatOrInvalid, formatText } from './format';

afterEach(() => vi.restoreAllMocks());

describe('placeholder formatting', () => {
  it.each([
    ['plain text', {}, 'plain text'],
    ['{count} 项', { count: 3 }, '3 项'],
    ['{ count } 项', { count: 3 }, '3 项'],
    ['{a}{b}', { a: 1, b: 'x' }, '1x'],
    ['  ✗ 删除安装目录: {path} ({size} MB)', { path: '/opt/t', size: 12.5 }, '  ✗ 删除安装目录: /opt/t (12.5 MB)'],
    ['extra ignored {a}', { a: 'y', b: 'z' }, 'extra ignored y'],
    ['bool {v} null {n}', { v: false, n: null }, 'bool false null null'],
    ["it's fine", {}, "it's fine"],
    ["'{literal}' then {a}", { a: 1 }, '{literal} then 1'],
    ["quote '{ open to the end {a}", { a: 1 }, 'quote { open to the end {a}'],
    ["'' doubled", {}, "' doubled"],
    ["'}'", {}, '}'],
    ['line\nbreak {a}', { a: 2 }, 'line\nbreak 2'],
  ])('formats %j', (pattern, params, expected) => {
    expect(formatText(pattern, params)).toBe(expected);
  });

  it.each([
    ['missing {name}', {}],
    ['empty {}', {}],
    ['blank { }', {}],
    ['bad {na-me}', { 'na-me': 1 }],
    ['typed {n, number}', { n: 1 }],
    ['unclosed {name', { name: 1 }],
    ['undefined {a}', { a: undefined }],
  ])('shows "invalid" for %j and reports it', (pattern, params) => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    expect(() => formatText(pattern, params)).toThrow();
    expect(formatOrInvalid(pattern, params)).toBe('invalid');
    expect(console).toHaveBeenCalled();
  });
});
