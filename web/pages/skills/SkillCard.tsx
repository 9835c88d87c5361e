// One skill's card: name and category, the switch, and the foot row with
// settings, logs, uninstall and the badge.

import { Loader2, ScrollText, Settings2, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { Switch } from "../../frame/ui/Switch";
import type { SkillListItem } from "../../lib/types";
import { type BadgeColour, configComplete, isBuiltinSkill, skillBadge } from "./skillList";

const BADGE_CLASSES: Record<BadgeColour, string> = {
  green: "bg-green-500/10 text-green-600 dark:text-green-400",
  amber: "bg-amber-500/10 text-amber-600 dark:text-amber-400",
  blue: "bg-blue-500/10 text-blue-600 dark:text-blue-400",
  purple: "bg-purple-500/10 text-purple-600 dark:text-purple-400",
  grey: "bg-[var(--bg-elevated)] text-[var(--text-secondary)]",
};

const FOOT_BUTTON =
  "inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs transition-colors disabled:cursor-not-allowed disabled:opacity-40";

export function SkillCard({
  skill,
  actionsDisabled,
  toggling,
  uninstalling,
  onToggle,
  onSettings,
  onLogs,
  onUninstall,
  outcome,
}: {
  skill: SkillListItem;
  /** A list shown from the cache only: nothing is acted on until the fresh one is there. */
  actionsDisabled: boolean;
  toggling: boolean;
  uninstalling: boolean;
  onToggle: () => void;
  onSettings: () => void;
  onLogs: () => void;
  onUninstall: () => void;
  /** What this card's last switch or settings save left. */
  outcome?: ReactNode;
}) {
  const badge = skillBadge(skill);
  const hasFields = skill.config_fields.length > 0;
  const complete = hasFields && configComplete(skill);
  return (
    <article
      className="flex flex-col rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] p-4 shadow-[var(--shadow-card)]"
      data-skill-id={skill.id}
      aria-label={skill.name}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="flex min-w-0 items-start gap-3">
          <span
            className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-accent/10 text-xl"
            aria-hidden
          >
            {skill.icon}
          </span>
          <div className="min-w-0">
            <h3 className="truncate text-sm font-semibold text-[var(--text-primary)]" title={skill.name}>
              {skill.name}
            </h3>
            <span className="mt-1 inline-block max-w-full truncate rounded bg-[var(--bg-elevated)] px-1.5 py-0.5 text-[10px] font-medium tracking-wide text-[var(--text-secondary)]">
              {(skill.category ?? "utility").toUpperCase()}
            </span>
          </div>
        </div>
        {skill.installed ? (
          <div className="flex shrink-0 items-center gap-1.5">
            {toggling && <Loader2 size={14} className="animate-spin text-[var(--text-tertiary)]" />}
            <Switch
              checked={skill.enabled}
              onChange={onToggle}
              label=""
              disabled={toggling || actionsDisabled}
              ariaLabel={`启用 ${skill.name}`}
            />
          </div>
        ) : (
          <span className="shrink-0 rounded-full bg-[var(--bg-elevated)] px-2 py-0.5 text-xs text-[var(--text-secondary)]">
            未安装
          </span>
        )}
      </div>
      {skill.description && (
        <p className="mt-3 line-clamp-2 text-xs leading-5 text-[var(--text-secondary)]" title={skill.description}>
          {skill.description}
        </p>
      )}
      <div className="mt-2 flex flex-col items-start gap-1 empty:hidden">{outcome}</div>
      <div className="mt-auto flex items-center gap-1 pt-3">
        <button
          type="button"
          className={`${FOOT_BUTTON} ${
            complete ? "text-accent hover:bg-accent/10" : "text-[var(--text-tertiary)] hover:bg-[var(--bg-elevated)]"
          }`}
          disabled={!hasFields || actionsDisabled}
          onClick={onSettings}
        >
          <Settings2 size={13} />
          配置
        </button>
        <button
          type="button"
          className={`${FOOT_BUTTON} text-[var(--text-secondary)] hover:bg-[var(--bg-elevated)]`}
          onClick={onLogs}
        >
          <ScrollText size={13} />
          日志
        </button>
        {skill.installed && !isBuiltinSkill(skill) && (
          <button
            type="button"
            className={`${FOOT_BUTTON} text-red-600 hover:bg-red-500/10 dark:text-red-400`}
            disabled={uninstalling || actionsDisabled}
            onClick={onUninstall}
          >
            {uninstalling ? <Loader2 size={13} className="animate-spin" /> : <Trash2 size={13} />}
            {uninstalling ? "卸载中..." : "卸载"}
          </button>
        )}
        <span className={`ml-auto rounded-full px-2 py-0.5 text-xs ${BADGE_CLASSES[badge.colour]}`}>{badge.label}</span>
      </div>
    </article>
  );
}
