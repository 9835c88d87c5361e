// A page's card: the rounded panel with its title block (icon, title, badge,
// description) and the actions at the title's right.

import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { withCode } from "./CodeText";

const PANEL = "rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] shadow-[var(--shadow-card)]";

export interface CardProps {
  /** The id of the card's title, which names the section. */
  titleId?: string;
  /** Padding of the panel; "none" for a card whose parts bring their own. */
  padding?: "normal" | "none";
  className?: string;
  children: ReactNode;
}

export function Card({ titleId, padding = "normal", className = "", children }: CardProps) {
  return (
    <section className={`${PANEL} ${padding === "normal" ? "p-6" : ""} ${className}`} aria-labelledby={titleId}>
      {children}
    </section>
  );
}

export interface CardTitleProps {
  id?: string;
  title: ReactNode;
  icon?: LucideIcon;
  /** The icon tile's colours; the accent's by default. */
  iconClassName?: string;
  /** Shown right of the title (a StatusBadge). */
  badge?: ReactNode;
  description?: ReactNode;
}

/** The card's title: icon tile, title with its badge, and the description below. */
export function CardTitle({
  id,
  title,
  icon: Icon,
  iconClassName = "bg-accent/10 text-accent",
  badge,
  description,
}: CardTitleProps) {
  const heading = (
    <h2 id={id} className="text-base font-semibold text-[var(--text-primary)]">
      {title}
    </h2>
  );
  if (!Icon) return heading;
  return (
    <div className="flex min-w-0 items-start gap-3">
      <div className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-xl ${iconClassName}`}>
        <Icon size={20} />
      </div>
      <div className="min-w-0">
        {badge ? (
          <div className="flex flex-wrap items-center gap-2">
            {heading}
            {badge}
          </div>
        ) : (
          heading
        )}
        {description && <p className="mt-0.5 text-xs text-[var(--text-secondary)]">{withCode(description)}</p>}
      </div>
    </div>
  );
}

/** The card's first row: its title on the left, its actions on the right. */
export function CardHeader({ actions, ...title }: CardTitleProps & { actions?: ReactNode }) {
  // A bare title sits on the actions' middle line; a title block with its icon at their top.
  const align = title.icon ? "items-start" : "items-center";
  return (
    <div className={`mb-4 flex ${align} justify-between gap-4`}>
      <CardTitle {...title} />
      {actions}
    </div>
  );
}
