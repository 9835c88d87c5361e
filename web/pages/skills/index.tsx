// The skills page: the merged skill list with its tabs and search, the
// switches, the settings form, uninstalling, and adding a skill through the
// custom installation dialog or the outside marketplace.

import { ExternalLink, Loader2, Plus, RefreshCw, Search } from "lucide-react";
import { useState } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { useNavigation } from "../../frame/frameState";
import { useBeforeLeave } from "../../frame/useBeforeLeave";
import { ConfirmDialog } from "../../frame/ui/ConfirmDialog";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { StateMessage } from "../../frame/ui/StateMessage";
import { Tabs } from "../../frame/ui/Tabs";
import { ToolButton } from "../../frame/ui/ToolButton";
import { openWithShell } from "../../lib/api";
import type { SkillListItem } from "../../lib/types";
import { InstallCustomSkillDialog } from "./InstallCustomSkillDialog";
import { SkillCard } from "./SkillCard";
import { SkillSettingsDialog } from "./SkillSettingsDialog";
import { type SettingsForm, type SkillTab, skillMarketplaceUrl, tabCounts, visibleSkills } from "./skillList";
import { type SkillsState, useSkillSwitch, useSkills } from "./useSkills";

function openMarketplace() {
  openWithShell(skillMarketplaceUrl).catch(() => window.open(skillMarketplaceUrl, "_blank", "noopener,noreferrer"));
}

function ListedSkill({ skill, state, onLogs }: { skill: SkillListItem; state: SkillsState; onLogs: () => void }) {
  const toggle = useSkillSwitch(skill, state.list);
  const asked = (one: SkillListItem, _form: SettingsForm) => one.id === skill.id;
  return (
    <SkillCard
      skill={skill}
      actionsDisabled={!state.fresh}
      toggling={toggle.busy}
      uninstalling={state.uninstall.pending?.[0].id === skill.id}
      onToggle={() => void toggle.run(!skill.enabled)}
      onSettings={() => state.openSettings(skill)}
      onLogs={onLogs}
      onUninstall={() => state.askUninstall(skill)}
      outcome={
        <>
          <Outcome of={toggle} compact />
          {!state.settings && <Outcome of={state.saveSettings} when={asked} compact />}
        </>
      }
    />
  );
}

export default function SkillsPage() {
  const state = useSkills();
  const { navigateTo } = useNavigation();
  const [tab, setTab] = useState<SkillTab>("all");
  const [search, setSearch] = useState("");
  const [installing, setInstalling] = useState(false);
  // Leaving never waits for the page.
  useBeforeLeave(null);

  const counts = tabCounts(state.skills);
  const shown = visibleSkills(state.skills, tab, search);
  const counted = (label: string, count: number) => (state.counted ? `${label} (${count})` : label);
  const tabs = [
    { id: "all" as const, label: counted("全部", counts.all) },
    { id: "builtin" as const, label: counted("内置", counts.builtin) },
    { id: "other" as const, label: counted("其他", counts.other) },
  ];

  let body;
  if (shown.length > 0) {
    body = (
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {shown.map((skill) => (
          <ListedSkill key={skill.id} skill={skill} state={state} onLogs={() => navigateTo("logs")} />
        ))}
      </div>
    );
  } else if (state.scanning) {
    body = <StateMessage state="loading" text="正在扫描技能，请稍等..." />;
  } else if (state.loadError) {
    body = <StateMessage state="error" text={`获取技能列表失败: ${state.loadError}`} onRetry={state.reload} />;
  } else if (state.openclawError && state.skills.length === 0) {
    // Not "no skills": OpenClaw's own were never read.
    body = (
      <StateMessage state="error" text={`OpenClaw 技能列表读取失败: ${state.openclawError}`} onRetry={state.reload} />
    );
  } else {
    body = <StateMessage state="empty" text={search ? "没有找到匹配的技能" : "当前分类下还没有本地技能"} />;
  }

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-4 pb-6">
      <div className="relative">
        <Search size={16} className="pointer-events-none absolute top-3 left-3 text-[var(--text-tertiary)]" />
        <Input
          className="pl-9"
          value={search}
          placeholder="搜索技能名称或标识..."
          aria-label="搜索技能"
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-center gap-2">
          <Tabs tabs={tabs} value={tab} onChange={setTab} />
          {/* Cards from the cache or a scan behind a write: the list on show is being read again. */}
          {state.scanning && state.skills.length > 0 && (
            <span role="status" title="正在扫描技能，请稍等..." aria-label="正在扫描技能，请稍等...">
              <Loader2 size={16} className="animate-spin text-[var(--text-tertiary)]" />
            </span>
          )}
        </div>
        <div className="flex items-center gap-2">
          <Button variant="secondary" onClick={openMarketplace}>
            <ExternalLink size={15} />
            打开 SkillHub
          </Button>
          <Button onClick={() => setInstalling(true)}>
            <Plus size={15} />
            安装本地技能
          </Button>
        </div>
      </div>
      {state.openclawError && state.skills.length > 0 && (
        <Notice tone="error">
          OpenClaw 技能列表读取失败，仅显示本地技能: {state.openclawError}
          {/* OpenClaw's reason runs over several lines: the retry stands below it. */}
          <div className="mt-2">
            <ToolButton icon={RefreshCw} label="重试" onClick={state.reload} />
          </div>
        </Notice>
      )}
      {state.staleError && (
        <Notice tone="error">
          获取技能列表失败: {state.staleError}
          <ToolButton icon={RefreshCw} label="重试" onClick={state.reload} />
        </Notice>
      )}
      {body}
      {state.settings && (
        <SkillSettingsDialog
          name={state.settings.skill.name}
          fields={state.settings.skill.config_fields}
          form={state.settings.form}
          saving={state.saveSettings.busy}
          outcome={<Outcome of={state.saveSettings} compact className="flex-1 self-center" />}
          onField={state.setField}
          onClose={state.closeSettings}
          onSave={() => void state.saveSettings.run(state.settings!.skill, state.settings!.form)}
        />
      )}
      <ConfirmDialog
        isOpen={state.confirming !== null}
        title={<span className="text-accent">确认卸载技能</span>}
        tone="danger"
        confirmLabel={state.uninstall.busy ? "卸载中..." : "确定卸载"}
        busy={state.uninstall.busy}
        error={state.uninstall.error}
        onCancel={state.cancelUninstall}
        onConfirm={state.confirmUninstall}
      >
        <p>确定要卸载技能“{state.confirming?.name}”吗？</p>
        <p>卸载后将移除当前技能的安装记录，并清理本地保存的技能配置。</p>
      </ConfirmDialog>
      {installing && <InstallCustomSkillDialog onClose={() => setInstalling(false)} onInstalled={state.reload} />}
    </div>
  );
}
