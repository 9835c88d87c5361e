import { Construction } from "lucide-react";

/** What a page shows until it is built: no data, real or made up. */
export function PagePlaceholder() {
  return (
    <div
      className="flex h-full min-h-64 flex-col items-center justify-center gap-3 text-[var(--text-tertiary)]"
      data-testid="page-placeholder"
    >
      <Construction size={32} />
      <div className="text-sm">此页面尚未构建</div>
    </div>
  );
}
