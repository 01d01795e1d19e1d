// The about dialog: the product's name, tagline and version, and the maker.
import { useEffect, useState } from 'react';
import { buildConfig } from '../config/buildConfig';
import { getVersion } from '../services/window';
import Modal from './Modal';

export default function AboutDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const [version, setVersion] = useState('...');

  useEffect(() => {
    if (!open) return;
    let live = true;
    getVersion().then(
      (v) => live && setVersion(typeof v === 'string' && v ? v : '...'),
      () => live && setVersion('...'),
    );
    return () => {
      live = false;
    };
  }, [open]);

  return (
    <Modal open={open} onClose={onClose} width={360} testId="about-dialog">
      <div className="flex flex-col items-center gap-2 pt-2 text-center">
        <img src="/logo-192.png" alt="" className="h-16 w-16" />
        <div className="text-lg font-semibold">{buildConfig.brand.productName}</div>
        <div className="text-sm text-slate-500 dark:text-slate-400">{buildConfig.brand.tagline}</div>
        <span
          className="rounded-full bg-sky-50 px-3 py-0.5 text-xs text-sky-700 dark:bg-sky-900/40 dark:text-sky-300"
          data-testid="about-version"
        >
          v{version}
        </span>
        <div className="mt-3 text-xs text-slate-400">© {buildConfig.brand.registryCompany}</div>
      </div>
    </Modal>
  );
}
