import { describe, expect, it } from 'vitest';
import {
  diskForPath,
  downloadPercent,
  formatSize,
  formatSpeedKbps,
  normalizeInstallPath,
  overallFromDownload,
  overallFromExtraction,
  parseDisks,
  platformFamily,
} from './wizardModel';

const GIB = 1024 ** 3;

describe('wizard figures', () => {
  it.each([
    [2 * GIB, '2.0 GB'],
    [2 * GIB - 1, '2.0 GB'],
    [GIB - 1, '1024.0 MB'],
    [1536 * 1024, '1.5 MB'],
    [512, '0.5 KB'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [1023.6, '1024 KB/s'],
    [1024, '1.0 MB/s'],
    [2560, '2.5 MB/s'],
  ])('writes %d KB/s as %s', (kbps, text) => {
    expect(formatSpeedKbps(kbps)).toBe(text);
  });

  it.each([
    ['  /srv/tw//  ', '/srv/tw/kzqtidewick'],
    ['/', '/kzqtidewick'],
    ['C:\\x\\kzqtidewick\\\\', 'C:\\x\\kzqtidewick'],
    ['/a/kzqtidewick-old', '/a/kzqtidewick-old/kzqtidewick'],
    ['   ', '   '],
  ])('normalises %j to %j', (typed, shown) => {
    expect(normalizeInstallPath(typed)).toBe(shown);
  });

  it('finds the disk of a path by mount point, never by "/" alone', () => {
    const disks = [
      { mount_point: '/', total_bytes: 1, free_bytes: 1 },
      { mount_point: '/home', total_bytes: 2, free_bytes: 2 },
    ];
    expect(diskForPath('/home/u/kzqtidewick', disks)?.mount_point).toBe('/home');
    expect(diskForPath('/opt/kzqtidewick', disks)?.mount_point).toBe('/');
    expect(diskForPath('/x', [])).toBeUndefined();
    expect(parseDisks(JSON.stringify([...disks, { mount_point: 3 }]))).toEqual(disks);
    expect(() => parseDisks('{}')).toThrow();
  });

  // The list comes most free space first; the mount that holds the path is
  // the longest one that holds it, at whole folder names.
  const linuxDisks = ['/data', '/home', '/', '/home/u/big', '/tmp', '/mnt/d'].map((m, i) => ({
    mount_point: m,
    total_bytes: 100,
    free_bytes: 60 - i * 10,
  }));
  const windowsDisks = ['D:\\', 'C:\\', 'C:\\mnt\\data'].map((m, i) => ({
    mount_point: m,
    total_bytes: 100,
    free_bytes: 30 - i * 10,
  }));
  it.each([
    ['/home/u/big/kzqtidewick', linuxDisks, '/home/u/big'],
    ['/home/u/kzqtidewick', linuxDisks, '/home'],
    ['/opt/kzqtidewick', linuxDisks, '/'],
    ['/homework/kzqtidewick', linuxDisks, '/'],
    ['/mnt/data/kzqtidewick', linuxDisks, '/'],
    ['/tmp/kzqtidewick', linuxDisks, '/tmp'],
    ['/tmp', linuxDisks, '/tmp'],
    ['kzqtidewick', linuxDisks, '/data'],
    ['C:\\mnt\\data\\kzqtidewick', windowsDisks, 'C:\\mnt\\data'],
    ['C:\\Users\\u\\kzqtidewick', windowsDisks, 'C:\\'],
    ['E:\\kzqtidewick', windowsDisks, 'D:\\'],
  ])('holds %j on the disk mounted at the longest match', (path, disks, mount) => {
    expect(diskForPath(path, disks)?.mount_point).toBe(mount);
  });

  it('keeps the bars monotonic and inside their step', () => {
    const base = { completedBytes: 0, currentFileSize: 30_000_000, totalBytes: 30_000_000 };
    expect(downloadPercent(0, base, 40)).toBe(40);
    expect(downloadPercent(50, base, 40)).toBe(50);
    expect(downloadPercent(0, { ...base, currentFileSize: 60_000_000 }, 100)).toBe(100);
    expect(overallFromDownload(0, 2, 40)).toBeCloseTo(23.338, 9);
    expect(overallFromDownload(30, 2, 40)).toBe(30);
    expect(overallFromExtraction(0, 50)).toBeCloseTo(41.675, 9);
    expect(overallFromExtraction(0, 500)).toBe(50);
  });

  it.each([
    ['Windows_NT', 'windows'],
    ['darwin', 'macos'],
    ['linux', 'linux'],
    ['FreeBSD', 'freebsd'],
    [undefined, 'unknown'],
  ])('names the platform %s as %s', (os, family) => {
    expect(platformFamily(os)).toBe(family);
  });
});
