import { describe, expect, it } from 'vitest';
import { manualInstallCommand, readmeLinkTarget, reportTarget, skillPage } from './skillLinks';
import { descriptionLanguage, formatCount, skillDescription } from './skillTexts';

describe('skill texts', () => {
  it.each([
    [undefined, '0'],
    [0, '0'],
    [999, '999'],
    [1000, '1.0K'],
    [1234, '1.2K'],
    [999_949, '999.9K'],
    [2_500_000, '2.5M'],
  ])('formats %s downloads as %s', (n, shown) => {
    expect(formatCount(n)).toBe(shown);
  });

  it('shows the Chinese text of a known skill and the registry summary otherwise', () => {
    expect(skillDescription('weather', 'Get weather')).toMatch(/^无需额外申请API密钥/);
    expect(descriptionLanguage('weather')).toBe('zh');
    expect(skillDescription('unknown-skill', 'Registry words')).toBe('Registry words');
    expect(skillDescription('unknown-skill')).toBe('');
    expect(descriptionLanguage('unknown-skill')).toBe('en');
    // Names of the object's own machinery are not table entries.
    expect(skillDescription('constructor', 'x')).toBe('x');
    expect(descriptionLanguage('__proto__')).toBe('en');
  });
});

describe('skill links', () => {
  it.each([
    ['weather', 'tidewick skills install weather'],
    ['@scope/pdf-tools_2', 'tidewick skills install @scope/pdf-tools_2'],
    ['x; rm -rf ~', "tidewick skills install 'x; rm -rf ~'"],
    ["it's$(id)`id`", "tidewick skills install 'it'\\''s$(id)`id`'"],
    ['a\nb', "tidewick skills install 'a\nb'"],
  ])('quotes the slug %j for the shell', (slug, command) => {
    expect(manualInstallCommand(slug)).toBe(command);
  });

  it.each([
    ['https://brambleport.ai/skills/weather', 'https://brambleport.ai/skills/weather'],
    ['javascript:alert(1)', 'https://brambleport.ai/skills/weather'],
    ['file:///etc/passwd', 'https://brambleport.ai/skills/weather'],
    [null, 'https://brambleport.ai/skills/weather'],
  ])('opens the skill page %s only as a web address', (given, opened) => {
    expect(skillPage('weather', given)).toBe(opened);
  });

  it('encodes the slug of the fallback page as one path segment', () => {
    expect(skillPage('../admin?x=1')).toBe('https://brambleport.ai/skills/..%2Fadmin%3Fx%3D1');
  });

  it.each([
    ['https://example.org/a', 'https://example.org/a'],
    ['mailto:me@example.org', 'mailto:me@example.org'],
    ['javascript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['/relative/path', null],
    [undefined, null],
  ])('lets the readme open %s: %s', (href, target) => {
    expect(readmeLinkTarget(href)).toBe(target);
  });

  it('reports by mail with the subject, else through a web chat link', () => {
    expect(reportTarget('weather', 'help@example.org', 'https://chat.example.org')).toBe(
      `mailto:help@example.org?subject=${encodeURIComponent('举报 Skill: weather')}`,
    );
    expect(reportTarget('weather', '', 'https://chat.example.org/k')).toBe('https://chat.example.org/k');
    expect(reportTarget('weather', undefined, '')).toBeNull();
  });
});
