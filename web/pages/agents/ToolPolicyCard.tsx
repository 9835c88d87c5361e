// "工具权限": the tool profile and the allowed and forbidden tools. A tool
// moved into one list leaves the other; only one picker's panel is open.

import { useRef, useState } from "react";
import { Select } from "../../frame/Select";
import { ToolPicker, useCloseOnOutsidePress } from "../../frame/ToolPicker";
import { type AgentEditCopy, type ToolList, toggleTool, toolProfiles } from "./agentDraft";
import { CollapsibleCard } from "./CollapsibleCard";

export function ToolPolicyCard({
  agent,
  onChange,
  open,
  onToggle,
}: {
  agent: AgentEditCopy;
  onChange: (change: (agent: AgentEditCopy) => AgentEditCopy) => void;
  open: boolean;
  onToggle: () => void;
}) {
  const [openPicker, setOpenPicker] = useState<ToolList | null>(null);
  const allowRef = useRef<HTMLDivElement>(null);
  const denyRef = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(allowRef, openPicker === "toolsAllow", () => setOpenPicker(null));
  useCloseOnOutsidePress(denyRef, openPicker === "toolsDeny", () => setOpenPicker(null));
  const profile = toolProfiles.find((p) => p.value === (agent.toolsProfile ?? "")) ?? toolProfiles[0];

  const picker = (list: ToolList, title: string, ref: typeof allowRef) => (
    <ToolPicker
      title={title}
      values={agent[list]}
      onToggle={(id) => onChange((a) => toggleTool(a, list, id))}
      onClear={() => onChange((a) => ({ ...a, [list]: [] }))}
      isOpen={openPicker === list}
      onToggleOpen={() => setOpenPicker((current) => (current === list ? null : list))}
      containerRef={ref}
    />
  );

  return (
    <CollapsibleCard
      title="工具权限"
      description="控制当前代理可使用的工具 Profile，以及允许 / 禁止调用的具体工具名单。"
      open={open}
      onToggle={onToggle}
    >
      <div className="space-y-1.5">
        <label htmlFor="agent-tools-profile" className="block text-sm font-medium text-[var(--text-primary)]">
          工具 Profile
        </label>
        <Select
          id="agent-tools-profile"
          className="w-full"
          value={agent.toolsProfile ?? ""}
          onChange={(event) => {
            const value = event.target.value;
            onChange((a) => ({ ...a, toolsProfile: value === "" ? null : value }));
          }}
        >
          {toolProfiles.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label}
            </option>
          ))}
        </Select>
        <p className="text-xs text-[var(--text-tertiary)]">{profile.description}</p>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        {picker("toolsAllow", "允许的工具", allowRef)}
        {picker("toolsDeny", "禁止的工具", denyRef)}
      </div>
    </CollapsibleCard>
  );
}
