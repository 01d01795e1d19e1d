// A channel's logo, or the first letter of its id when the table has none.
export default function ChannelLogo({ id, logo, size = 36 }: { id: string; logo?: string; size?: number }) {
  if (logo) return <img src={logo} alt="" width={size} height={size} className="shrink-0 rounded-lg" />;
  return (
    <span
      style={{ width: size, height: size }}
      className="flex shrink-0 items-center justify-center rounded-lg bg-slate-200 text-sm font-semibold text-slate-600 dark:bg-slate-700 dark:text-slate-200"
    >
      {id.charAt(0).toUpperCase()}
    </span>
  );
}
