// The skills page's state: the list (the cached one at once, then the back
// end's), the settings dialog and the uninstall confirmation; each card owns
// its switch (useSkillSwitch), so switches of different skills run side by side.
// A write puts its change on the page at once and reads the list again behind
// it: a scan takes seconds, so nothing waits for it.

import { useState } from "react";
import { invoke_command } from "../../lib/api";
import type { SkillList, SkillListItem } from "../../lib/types";
import { type Load, useLoad } from "../../lib/useLoad";
import { useAction } from "../../lib/useAction";
import { type SettingsForm, isBuiltinSkill, toConfig, toSettingsForm } from "./skillList";
import { readSkillsCache, writeSkillsCache } from "./skillsCache";

type ListLoad = Load<SkillList>;

const kept =
  (keep: (skills: SkillListItem[]) => SkillListItem[]) =>
  (list: SkillList | undefined): SkillList | undefined =>
    list && { ...list, skills: keep(list.skills) };

const changed = (id: string, change: Partial<SkillListItem>) =>
  kept((skills) => skills.map((each) => (each.id === id ? { ...each, ...change } : each)));

const saveArgs = (skill: SkillListItem, enabled: boolean, config: Record<string, unknown>) => ({
  skillId: skill.id,
  enabled,
  config,
  installMode: skill.install_mode,
  packageName: skill.package_name,
});

export function useSkills() {
  const [cached] = useState(readSkillsCache);
  const list = useLoad(
    (signal) =>
      invoke_command("get_skills_list").then(
        (answer) => {
          // An overtaken scan is not shown, so it is not kept for the next visit either; nor is
          // a list without OpenClaw's own skills, which the next visit would show as the whole.
          if (!signal.aborted && answer.openclaw_error === null) writeSkillsCache(answer.skills);
          return answer;
        },
        (failure: unknown) => {
          console.error("获取技能列表失败:", failure);
          throw failure;
        },
      ),
    [],
  );
  const fresh = list.data !== undefined;
  const skills = list.data?.skills ?? cached;
  const reload = () => void list.reload();

  const [settings, setSettings] = useState<{ skill: SkillListItem; form: SettingsForm } | null>(null);
  const saveSettings = useAction(
    async (skill: SkillListItem, form: SettingsForm) => {
      const config = toConfig(form, skill.config_values);
      const answer = await invoke_command("save_skill_config", saveArgs(skill, skill.enabled, config));
      list.set(changed(skill.id, { config_values: config }));
      return answer;
    },
    {
      done: (answer) => answer,
      then: (_answer, skill) => {
        setSettings((open) => (open?.skill.id === skill.id ? null : open));
        reload();
      },
    },
  );

  const [confirming, setConfirming] = useState<SkillListItem | null>(null);
  const uninstall = useAction(
    (skill: SkillListItem) => invoke_command("uninstall_skill", { skillId: skill.id, packageName: skill.package_name }),
    {
      then: (_answer, skill) => {
        // Removed, or switched off and hidden when a plug-in brings it: either way no longer listed.
        list.set(kept((skills) => skills.filter((each) => each.id !== skill.id)));
        setConfirming((open) => (open?.id === skill.id ? null : open));
        reload();
      },
    },
  );

  return {
    list,
    skills,
    fresh,
    /** The counts are those of a list on the page; none while the first scan runs with nothing to show. */
    counted: fresh || cached.length > 0,
    scanning: list.loading,
    /** The last list load failed and there is nothing to show. */
    loadError: skills.length === 0 ? list.error : null,
    /** The last list load failed while only the cached list shows (its actions wait for a fresh one). */
    staleError: skills.length > 0 && !fresh ? list.error : null,
    /** OpenClaw did not list its skills: the list holds only the local ones. */
    openclawError: list.data?.openclaw_error ?? null,
    reload,
    settings,
    openSettings: (skill: SkillListItem) => {
      saveSettings.clearOutcome();
      setSettings({ skill, form: toSettingsForm(skill) });
    },
    setField: (key: string, value: string) =>
      setSettings((open) => (open ? { ...open, form: { ...open.form, [key]: value } } : open)),
    closeSettings: () => {
      saveSettings.clearOutcome();
      setSettings(null);
    },
    saveSettings,
    confirming,
    askUninstall: (skill: SkillListItem) => {
      uninstall.clearOutcome();
      setConfirming(skill);
    },
    cancelUninstall: () => setConfirming(null),
    uninstall,
    confirmUninstall: () => {
      if (confirming && confirming.installed && !isBuiltinSkill(confirming)) void uninstall.run(confirming);
    },
  };
}

export type SkillsState = ReturnType<typeof useSkills>;

/**
 * One card's switch: the new state shows at once, a refusal puts the old one
 * back and says why by the card; the list is read again either way.
 */
export function useSkillSwitch(skill: SkillListItem, list: ListLoad) {
  return useAction(
    (enabled: boolean) => {
      list.set(changed(skill.id, { enabled }));
      return invoke_command("save_skill_config", saveArgs(skill, enabled, { ...skill.config_values })).catch(
        (failure: unknown) => {
          console.error("切换技能状态失败:", failure);
          list.set(changed(skill.id, { enabled: !enabled }));
          void list.reload();
          throw failure;
        },
      );
    },
    { failed: (text) => `切换 ${skill.name} 失败：${text}`, then: () => void list.reload() },
  );
}
