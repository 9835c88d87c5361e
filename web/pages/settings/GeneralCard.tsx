// "通用设置": the three switches, the time zone and the workspace folder.

import { FolderOpen, SlidersHorizontal } from "lucide-react";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { Card, CardHeader } from "../../frame/ui/Card";
import { Field } from "../../frame/ui/Field";
import { Outcome } from "../../frame/ui/Outcome";
import { inDesktopShell } from "../../lib/api";
import { SettingRow, SettingSwitch } from "./parts";
import { timezoneOptions } from "./settingsModel";
import type { SettingsGroups } from "./settingsModel";
import type { SettingsState } from "./useSettings";

export function GeneralCard({ state, groups }: { state: SettingsState; groups: SettingsGroups }) {
  const { general, behaviour } = groups;
  return (
    <Card titleId="settings-general">
      <CardHeader id="settings-general" title="通用设置" icon={SlidersHorizontal} />
      <div className="divide-y divide-[var(--border-secondary)]">
        <SettingRow
          title="开机自启动"
          description="登录系统后自动启动 OpenClaw 服务。"
          outcome={<Outcome of={state.autoStart} compact />}
          testId="setting-autostart"
        >
          <SettingSwitch
            label="开机自启动"
            checked={inDesktopShell() && behaviour.autoStartEnabled}
            busy={state.autoStart.busy}
            onChange={state.toggleAutoStart}
          />
        </SettingRow>
        <SettingRow
          title="显示代理入口"
          description="控制左侧导航里是否显示“代理”页面入口。"
          outcome={<Outcome of={state.agentsNav} compact />}
          testId="setting-agents-nav"
        >
          <SettingSwitch label="显示代理入口" checked={behaviour.showAgentsNav} onChange={state.toggleAgentsNav} />
        </SettingRow>
        <SettingRow
          title="防睡眠"
          description="阻止系统自动睡眠，尽量让电脑保持唤醒。不同系统对屏幕常亮的支持存在差异。"
          outcome={<Outcome of={state.preventSleep} compact />}
          testId="setting-prevent-sleep"
        >
          <SettingSwitch
            label="防睡眠"
            checked={behaviour.preventSleepEnabled}
            busy={state.preventSleep.busy}
            onChange={() => void state.preventSleep.run()}
          />
        </SettingRow>
      </div>
      <div className="mt-2 grid gap-5 border-t border-[var(--border-secondary)] pt-5 md:grid-cols-2">
        <Field label="时区">
          {({ id }) => (
            <>
              <Select
                id={id}
                className="w-full"
                value={general.timezone}
                onChange={(event) => void state.timezone.run(event.target.value)}
              >
                {timezoneOptions(general.timezone).map((zone) => (
                  <option key={zone.value} value={zone.value}>
                    {zone.label}
                  </option>
                ))}
              </Select>
              <Outcome of={state.timezone} compact />
            </>
          )}
        </Field>
        <Field label="工作空间目录 (Workspace)">
          {({ id }) => (
            <>
              <div className="flex gap-2">
                <Input
                  id={id}
                  className="font-mono"
                  value={general.workspace}
                  onChange={(event) => state.typeWorkspace(event.target.value)}
                  onBlur={() => void state.workspace.run(general.workspace)}
                />
                <button
                  type="button"
                  title="选择工作空间目录"
                  aria-label="选择工作空间目录"
                  onClick={() => void state.chooseWorkspace.run()}
                  className="inline-flex h-10 w-10 shrink-0 items-center justify-center rounded-lg border border-[var(--border-primary)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)]"
                >
                  <FolderOpen size={16} />
                </button>
              </div>
              <Outcome of={state.chooseWorkspace} compact />
              <Outcome of={state.workspace} compact />
            </>
          )}
        </Field>
      </div>
    </Card>
  );
}
