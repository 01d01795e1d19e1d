// Sizes and speeds as the upgrade dialogs write them.

export function formatPackageSize(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// The platform dialog's speed: MB/s from 1,024 KB/s, whole KB/s above 0,
// nothing while there is no figure.
export function formatKbps(kbps: number): string {
  if (kbps >= 1024) return `${(kbps / 1024).toFixed(1)} MB/s`;
  if (kbps > 0) return `${Math.round(kbps)} KB/s`;
  return '';
}
