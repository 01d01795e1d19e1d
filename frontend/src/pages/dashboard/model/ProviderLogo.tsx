// A provider's logo; the dark ones are inverted in the dark theme.
import type { ProviderInfo } from '../../../providers/providerTable';

export default function ProviderLogo({ provider, size = 28 }: { provider: ProviderInfo | undefined; size?: number }) {
  if (!provider) return <span className="inline-block shrink-0 rounded bg-slate-200" style={{ width: size, height: size }} />;
  return (
    <img
      src={provider.logo}
      alt=""
      width={size}
      height={size}
      className={`shrink-0 rounded object-contain ${provider.darkInvert ? 'dark:invert' : ''}`}
    />
  );
}
