// The agents page's state: the first load of the four reads, the list and the
// selection, the edit copy with its mention-pattern text, the section flags,
// and the creation, save and deletion, each ending in the result message.
// Nothing is kept when the page is left; an unsaved edit copy is dropped then.

import { useEffect, useMemo, useRef, useState } from "react";
import { defaultFileLockView, type FileLockView, fileLockViewFromConfig } from "../../frame/fileLock";
import { useNavigation } from "../../frame/frameState";
import { pickPath } from "../../frame/pickPath";
import { BackendApi, invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { AgentConfig } from "../../lib/types";
import { useAction } from "../../lib/useAction";
import {
  type AgentEditCopy,
  defaultAgentDir,
  joinMentionPatterns,
  newAgentRecord,
  type NewAgentDraft,
  sortAgentsDefaultFirst,
  splitMentionPatterns,
  toEditCopy,
} from "./agentDraft";
import { channelCards, pruneWeixinBindings, type RouteChannelConfig } from "./routeBindings";

export interface ResultMessage {
  success: boolean;
  text: string;
}

export type Section = "routes" | "bootstrap" | "tools" | "advanced";

async function listAgents(): Promise<AgentConfig[]> {
  return sortAgentsDefaultFirst(await invoke_command("get_agents_list"));
}

export function useAgents() {
  const { setShowAgentsNav } = useNavigation();
  const [agents, setAgents] = useState<AgentConfig[]>([]);
  const [availableModels, setAvailableModels] = useState<string[]>([]);
  // Null until the channel configurations have arrived: until then the WeChat pruning waits.
  const [channelConfigs, setChannelConfigs] = useState<RouteChannelConfig[] | null>(null);
  const [lockView, setLockView] = useState<FileLockView>(defaultFileLockView);
  const [loading, setLoading] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  // The selection as last shown: a save that finishes later must not take the
  // editor back from an agent chosen meanwhile.
  const selectedRef = useRef<string | null>(null);
  useEffect(() => {
    selectedRef.current = selectedId;
  }, [selectedId]);
  const [editCopy, setEditCopy] = useState<AgentEditCopy | null>(null);
  const [mentionText, setMentionText] = useState("");
  const [result, setResult] = useState<ResultMessage | null>(null);
  const [open, setOpen] = useState<Record<Section, boolean>>({
    routes: false,
    bootstrap: false,
    tools: false,
    advanced: false,
  });
  const [newDialogOpen, setNewDialogOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);

  const replaceEditCopy = (agent: AgentConfig | null) => {
    setEditCopy(agent && toEditCopy(agent));
    setMentionText(agent ? joinMentionPatterns(agent.mentionPatterns) : "");
  };

  // A changed list selects its first agent when the selected one is gone; it
  // never replaces the edit copy of an agent that is still listed.
  const [seenAgents, setSeenAgents] = useState(agents);
  if (seenAgents !== agents) {
    setSeenAgents(agents);
    if (agents.length === 0) {
      setSelectedId(null);
      replaceEditCopy(null);
    } else if (selectedId === null || !agents.some((agent) => agent.id === selectedId)) {
      setSelectedId(agents[0].id);
      replaceEditCopy(agents[0]);
    }
  }

  const cards = useMemo(() => channelCards(channelConfigs ?? []), [channelConfigs]);
  // WeChat bindings to accounts no longer registered leave the edit copy as soon as the channels are known.
  if (editCopy && channelConfigs) {
    const pruned = pruneWeixinBindings(editCopy.bindings, cards);
    if (pruned !== editCopy.bindings) setEditCopy({ ...editCopy, bindings: pruned });
  }

  useEffect(() => {
    let gone = false;
    const agentList = listAgents().then((list) => {
      if (!gone) setAgents(list);
      return list;
    });
    // Each read that answered is kept, also when another failed; the first failure is shown.
    void Promise.allSettled([
      agentList,
      invoke_command("get_ai_config"),
      invoke_command("get_channels_config"),
      BackendApi.getConfig(),
    ]).then(([list, ai, channels, config]) => {
      if (gone) return;
      if (ai.status === "fulfilled") setAvailableModels(ai.value.available_models);
      if (channels.status === "fulfilled") setChannelConfigs(channels.value);
      if (config.status === "fulfilled") setLockView(fileLockViewFromConfig(config.value));
      const failed = [list, ai, channels, config].find(
        (read): read is PromiseRejectedResult => read.status === "rejected",
      );
      if (failed) setResult({ success: false, text: errorText(failed.reason) });
      setLoading(false);
    });
    return () => {
      gone = true;
    };
  }, []);

  const fail = (failure: unknown) => setResult({ success: false, text: errorText(failure) });

  /** Reads the list again; answers it, or undefined when the read failed (the failure is shown). */
  const reload = async (): Promise<AgentConfig[] | undefined> => {
    try {
      const list = await listAgents();
      setAgents(list);
      return list;
    } catch (failure) {
      fail(failure);
      return undefined;
    }
  };

  const selectAgent = (agent: AgentConfig) => {
    setSelectedId(agent.id);
    setResult(null);
    replaceEditCopy(agent);
  };

  const create = async (draft: NewAgentDraft) => {
    const record = newAgentRecord(draft);
    setNewDialogOpen(false);
    setResult(null);
    try {
      await invoke_command("save_agent", { agent: record });
    } catch (failure) {
      fail(failure);
      return;
    }
    setShowAgentsNav(true);
    setAgents((list) => sortAgentsDefaultFirst([...list.filter((agent) => agent.id !== record.id), record]));
    setSelectedId(record.id);
    replaceEditCopy(record);
    const list = await reload();
    if (!list) return;
    const reloaded = list.find((agent) => agent.id === record.id);
    if (reloaded) {
      setSelectedId(reloaded.id);
      replaceEditCopy(reloaded);
    }
    setResult({ success: true, text: `${record.name} 已创建` });
  };

  const save = useAction(async () => {
    if (!editCopy) return;
    setResult(null);
    const sent = editCopy;
    try {
      await invoke_command("save_agent", { agent: sent });
    } catch (failure) {
      fail(failure);
      return;
    }
    setShowAgentsNav(true);
    const list = await reload();
    if (!list) return;
    const reloaded = list.find((agent) => agent.id === sent.id);
    if (reloaded && selectedRef.current === sent.id) replaceEditCopy(reloaded);
    setResult({ success: true, text: `${sent.name} 已保存` });
  });

  const remove = useAction(async () => {
    if (!editCopy || editCopy.id === "main") return;
    setResult(null);
    const gone = editCopy;
    try {
      await invoke_command("delete_agent", { agentId: gone.id });
    } catch (failure) {
      fail(failure);
      return;
    }
    setDeleteOpen(false);
    setSelectedId(null);
    replaceEditCopy(null);
    const list = await reload();
    if (list) setResult({ success: true, text: `${gone.name} 已删除` });
  });

  const edit = (change: (agent: AgentEditCopy) => AgentEditCopy) =>
    setEditCopy((current) => current && change(current));

  const chooseFolder = async (field: "workspace" | "agentDir") => {
    if (!editCopy) return;
    const start =
      field === "workspace"
        ? editCopy.workspace
        : editCopy.agentDir?.trim()
          ? editCopy.agentDir
          : defaultAgentDir(editCopy.id);
    try {
      const picked = await pickPath({ directory: true, multiple: false, defaultPath: start.trim() || undefined });
      if (typeof picked === "string") edit((agent) => ({ ...agent, [field]: picked }));
    } catch (failure) {
      setResult({ success: false, text: `选择目录失败: ${errorText(failure)}` });
    }
  };

  const listed = editCopy ? agents.find((agent) => agent.id === editCopy.id) : undefined;
  // Bootstrap files are written to the listed workspace; a changed, unsaved one would send them to the old folder.
  const workspaceChanged = Boolean(editCopy && listed && editCopy.workspace.trim() !== listed.workspace.trim());

  return {
    loading,
    agents,
    availableModels,
    channelsLoaded: channelConfigs !== null,
    cards,
    lockView,
    selectedId,
    editCopy,
    listed,
    workspaceChanged,
    mentionText,
    result,
    open,
    toggleSection: (section: Section) => setOpen((flags) => ({ ...flags, [section]: !flags[section] })),
    selectAgent,
    edit,
    typeMentions: (text: string) => {
      setMentionText(text);
      edit((agent) => ({ ...agent, mentionPatterns: splitMentionPatterns(text) }));
    },
    chooseFolder,
    newDialogOpen,
    openNewDialog: () => setNewDialogOpen(true),
    closeNewDialog: () => setNewDialogOpen(false),
    create,
    save,
    deleteOpen,
    openDelete: () => setDeleteOpen(true),
    closeDelete: () => setDeleteOpen(false),
    remove,
  };
}

export type AgentsState = ReturnType<typeof useAgents>;
