// The upgrade stores' pure rules: the setup program's file name, the error
// texts' keys, the archive kind and the choice of the CDN snapshot.
import { describe, expect, it } from 'vitest';
import { archiveExtension, chooseCdnSnapshot } from './platformUpgradeStore';
import { packageFileName, updateErrorKey } from './selfUpdateStore';

describe('packageFileName', () => {
  it.each([
    ['https://dl.example.invalid/a/Setup_1.5.10.exe', 'Setup_1.5.10.exe'],
    ['https://dl.example.invalid/a/Setup.exe?sig=1#x', 'Setup.exe'],
    ['https://dl.example.invalid/a/', 'update-package'],
    ['https://dl.example.invalid/a/..', 'update-package'],
    ['https://dl.example.invalid/a/..\\..\\evil.exe', 'evil.exe'],
    ['https://dl.example.invalid/a/C:evil.exe', 'Cevil.exe'],
    ['setup.exe', 'setup.exe'],
  ])('%s is saved as %s', (url, name) => {
    expect(packageFileName(url)).toBe(name);
  });
});

describe('updateErrorKey', () => {
  it.each([
    ['HASH_MISMATCH', 'upgrade.error.hash_mismatch'],
    ['OTHER', 'upgrade.error.unknown'],
    ['INSTALL_FAILED:UNKNOWN', 'upgrade.error.unknown'],
    ['INSTALL_FAILED:', 'upgrade.error.install_generic'],
    ['toString', 'common.unknown_error'],
    ['', 'common.unknown_error'],
  ])('%s reads %s', (code, key) => {
    expect(updateErrorKey(code)).toBe(key);
  });
});

describe('chooseCdnSnapshot', () => {
  it.each([
    [400, 900, true],
    [0, 10, true],
    [0, 0, false],
    [400, 800, false],
    [1900, 9000, false],
    [-1, 5, true],
  ])('npm at %d KB/s and the CDN at %d KB/s: %s', (npm, cdn, expected) => {
    expect(chooseCdnSnapshot(npm, cdn)).toBe(expected);
  });
});

describe('archiveExtension', () => {
  it.each([
    ['https://x/node.tar.zst', '.tar.zst'],
    ['https://x/node.zip', '.zip'],
    ['https://x/node-v22.24.0-linux-x64.tar.xz', '.tar.xz'],
    ['https://x/node.tar.gz', '.tar.gz'],
    ['https://x/node', '.tar.gz'],
  ])('%s: %s', (url, ext) => {
    expect(archiveExtension(url)).toBe(ext);
  });
});
