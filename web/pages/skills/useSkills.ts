// The skills page's state: the list (the cached one at once, then the back
// end's), the switches, the settings dialog and the uninstall confirmation.
// After every change the list is read again from the back end.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { SkillListItem } from "../../lib/types";
import { type SettingsForm, isBuiltinSkill, toConfig, toSettingsForm } from "./skillList";
import { readSkillsCache, writeSkillsCache } from "./skillsCache";

export interface SkillsState {
  skills: SkillListItem[];
  /** The list came from the back end in this visit (not only from the cache). */
  fresh: boolean;
  scanning: boolean;
  /** The last list load failed and there is nothing to show. */
  loadError: string | null;
  /** The last list load failed while only the cached list shows (its actions wait for a fresh one). */
  staleError: string | null;
  banner: string | null;
  toggling: ReadonlySet<string>;
  reload: () => void;
  toggle: (skill: SkillListItem) => Promise<void>;
  settings: { skill: SkillListItem; form: SettingsForm } | null;
  openSettings: (skill: SkillListItem) => void;
  setField: (key: string, value: string) => void;
  closeSettings: () => void;
  savingSettings: boolean;
  saveSettings: () => void;
  confirming: SkillListItem | null;
  askUninstall: (skill: SkillListItem) => void;
  cancelUninstall: () => void;
  uninstalling: string | null;
  confirmUninstall: () => Promise<void>;
}

export function useSkills(): SkillsState {
  const [skills, setSkills] = useState<SkillListItem[]>(() => readSkillsCache());
  const [fresh, setFresh] = useState(false);
  // Scanning from the first draw until no load is under way.
  const [scanning, setScanning] = useState(true);
  const pending = useRef(0);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [toggling, setToggling] = useState<ReadonlySet<string>>(new Set());
  const [settings, setSettings] = useState<SkillsState["settings"]>(null);
  const [savingSettings, setSavingSettings] = useState(false);
  const [confirming, setConfirming] = useState<SkillListItem | null>(null);
  const [uninstalling, setUninstalling] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Loads may overlap (a switch does not wait for its reload): the last answer wins.
  const load = useCallback(() => {
    pending.current += 1;
    invoke_command("get_skills_list")
      .then((list) => {
        writeSkillsCache(list);
        if (!mounted.current) return;
        setSkills(list);
        setFresh(true);
        setLoadError(null);
      })
      .catch((error: unknown) => {
        console.error("获取技能列表失败:", error);
        if (mounted.current) setLoadError(errorText(error));
      })
      .finally(() => {
        pending.current -= 1;
        if (mounted.current && pending.current === 0) setScanning(false);
      });
  }, []);

  const reload = useCallback(() => {
    setScanning(true);
    load();
  }, [load]);

  useEffect(load, [load]);

  const mark = (id: string, on: boolean) =>
    setToggling((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const toggle = async (skill: SkillListItem) => {
    const enabled = !skill.enabled;
    setBanner(null);
    mark(skill.id, true);
    setSkills((list) => list.map((each) => (each.id === skill.id ? { ...each, enabled } : each)));
    try {
      await invoke_command("save_skill_config", {
        skillId: skill.id,
        enabled,
        config: { ...skill.config_values },
        installMode: skill.install_mode,
        packageName: skill.package_name,
      });
    } catch (error) {
      if (mounted.current) {
        setSkills((list) => list.map((each) => (each.id === skill.id ? { ...each, enabled: skill.enabled } : each)));
        setBanner(`切换 ${skill.name} 失败：${errorText(error)}`);
      }
      console.error("切换技能状态失败:", error);
    } finally {
      if (mounted.current) mark(skill.id, false);
      reload();
    }
  };

  const openSettings = (skill: SkillListItem) => setSettings({ skill, form: toSettingsForm(skill) });
  const setField = (key: string, value: string) =>
    setSettings((current) => (current ? { ...current, form: { ...current.form, [key]: value } } : current));
  const closeSettings = () => setSettings(null);

  const saveSettings = () => {
    if (!settings) return;
    const { skill, form } = settings;
    setSettings(null);
    setSavingSettings(true);
    invoke_command("save_skill_config", {
      skillId: skill.id,
      enabled: skill.enabled,
      config: toConfig(form),
      installMode: skill.install_mode,
      packageName: skill.package_name,
    })
      .then(reload, (error: unknown) => window.alert(errorText(error)))
      .finally(() => {
        if (mounted.current) setSavingSettings(false);
      });
  };

  const confirmUninstall = async () => {
    const skill = confirming;
    if (!skill || !skill.installed || isBuiltinSkill(skill)) return;
    setUninstalling(skill.id);
    try {
      await invoke_command("uninstall_skill", { skillId: skill.id, packageName: skill.package_name });
      reload();
      if (mounted.current) setConfirming((current) => (current?.id === skill.id ? null : current));
    } catch (error) {
      window.alert(errorText(error));
    } finally {
      if (mounted.current) setUninstalling(null);
    }
  };

  return {
    skills,
    fresh,
    scanning,
    loadError: skills.length === 0 ? loadError : null,
    staleError: skills.length > 0 && !fresh ? loadError : null,
    banner,
    toggling,
    reload,
    toggle,
    settings,
    openSettings,
    setField,
    closeSettings,
    savingSettings,
    saveSettings,
    confirming,
    askUninstall: setConfirming,
    cancelUninstall: () => setConfirming(null),
    uninstalling,
    confirmUninstall,
  };
}
