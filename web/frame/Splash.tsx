// Drawn by web/index.html too, before the bundle runs (there without the
// logo's pulse): the two stay alike.
export function Splash() {
  return (
    <div
      className="bg-gradient-radial flex h-full flex-col items-center justify-center gap-4 bg-[var(--bg-app)]"
      data-testid="splash"
    >
      <img src="/logo.png" alt="Tessaro Logo" className="h-20 w-20 animate-pulse rounded-2xl" />
      <div className="text-sm text-[var(--text-tertiary)]">正在启动...</div>
    </div>
  );
}
