// The placeholder rules of the dictionaries' texts: {name} (letters, digits,
// underscores, blanks allowed around the name) is replaced by the parameter of
// that name. An apostrophe directly before "{", "}" or another apostrophe
// starts a quoted stretch in which braces are plain characters; the next
// apostrophe ends it. Anything malformed is an error, so a text is never shown
// half-formatted.

export class FormatError extends Error {}

const NAME = /^[ \t]*([A-Za-z0-9_]+)[ \t]*$/;

export function formatText(pattern: string, params: Record<string, unknown> = {}): string {
  let out = '';
  let i = 0;
  while (i < pattern.length) {
    const c = pattern[i];
    if (c === "'" && i + 1 < pattern.length && "{}'".includes(pattern[i + 1])) {
      out += pattern[i + 1];
      const end = pattern.indexOf("'", i + 2);
      if (end < 0) {
        out += pattern.slice(i + 2);
        break;
      }
      out += pattern.slice(i + 2, end);
      i = end + 1;
      continue;
    }
    if (c === '{') {
      const close = pattern.indexOf('}', i + 1);
      if (close < 0) throw new FormatError(`unclosed brace at ${i} in "${pattern}"`);
      const inner = pattern.slice(i + 1, close);
      const m = NAME.exec(inner);
      if (!m) throw new FormatError(`bad placeholder "{${inner}}" in "${pattern}"`);
      const name = m[1];
      if (!Object.prototype.hasOwnProperty.call(params, name) || params[name] === undefined)
        throw new FormatError(`no value for "${name}" in "${pattern}"`);
      out += String(params[name]);
      i = close + 1;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

// The text as shown: "invalid" when it cannot be formatted.
export function formatOrInvalid(pattern: string, params: Record<string, unknown> = {}): string {
  try {
    return formatText(pattern, params);
  } catch (e) {
    console.error('[i18n] 文本格式化失败:', e);
    return 'invalid';
  }
}
