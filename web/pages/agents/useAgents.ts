// The agents page's state: the four reads of the page, the selection with its
// edit copy and mention-pattern text, the section flags, and the creation,
// save, deletion and folder choice, each leaving its line beside the control
// that asked. Nothing is kept when the page is left; an unsaved edit copy is
// dropped then.

import { useMemo, useState } from "react";
import { defaultFileLockView, fileLockViewFromConfig } from "../../frame/fileLock";
import { useNavigation } from "../../frame/frameState";
import { pickPath } from "../../frame/pickPath";
import { BackendApi, invoke_command } from "../../lib/api";
import type { AgentConfig } from "../../lib/types";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import {
  type AgentEditCopy,
  defaultAgentDir,
  joinMentionPatterns,
  sortAgentsDefaultFirst,
  splitMentionPatterns,
  toEditCopy,
} from "./agentDraft";
import { channelCards, pruneWeixinBindings } from "./routeBindings";

export type Section = "routes" | "bootstrap" | "tools" | "advanced";
export type Folder = "workspace" | "agentDir";

/** The selected agent: the copy the editor changes and the mention text as typed. */
interface Editing {
  copy: AgentEditCopy;
  mentionText: string;
}

const editingOf = (agent: AgentConfig): Editing => ({
  copy: toEditCopy(agent),
  mentionText: joinMentionPatterns(agent.mentionPatterns),
});

const NO_AGENTS: AgentConfig[] = [];

export function useAgents() {
  const { setShowAgentsNav } = useNavigation();
  const agents = useLoad(async () => sortAgentsDefaultFirst(await invoke_command("get_agents_list")), []);
  const ai = useLoad(() => invoke_command("get_ai_config"), []);
  // Until the channel configurations have arrived the WeChat pruning waits.
  const channels = useLoad(() => invoke_command("get_channels_config"), []);
  const config = useLoad(() => BackendApi.getConfig(), []);

  const list = agents.data ?? NO_AGENTS;
  const [editing, setEditing] = useState<Editing | null>(null);
  const [open, setOpen] = useState<Record<Section, boolean>>({
    routes: false,
    bootstrap: false,
    tools: false,
    advanced: false,
  });
  const [newDialogOpen, setNewDialogOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);

  // A changed list selects its first agent when the selected one is gone; it
  // never replaces the edit copy of an agent that is still listed.
  const [seenList, setSeenList] = useState(list);
  if (seenList !== list) {
    setSeenList(list);
    if (list.length === 0) setEditing(null);
    else if (!editing || !list.some((agent) => agent.id === editing.copy.id)) setEditing(editingOf(list[0]));
  }

  const cards = useMemo(() => channelCards(channels.data ?? []), [channels.data]);
  // WeChat bindings to accounts no longer registered leave the edit copy as soon as the channels are known.
  if (editing && channels.data) {
    const pruned = pruneWeixinBindings(editing.copy.bindings, cards);
    if (pruned !== editing.copy.bindings) setEditing({ ...editing, copy: { ...editing.copy, bindings: pruned } });
  }

  const edit = (change: (agent: AgentEditCopy) => AgentEditCopy) =>
    setEditing((current) => current && { ...current, copy: change(current.copy) });

  /** Reads the list again and shows the agent as the back end stored it, unless another one was chosen meanwhile. */
  const showStored = async (id: string) => {
    const stored = (await agents.reload())?.find((agent) => agent.id === id);
    if (stored) setEditing((current) => (current?.copy.id === id ? editingOf(stored) : current));
  };

  const create = useAction(
    async (record: AgentConfig) => {
      clearResults();
      await invoke_command("save_agent", { agent: record });
      setShowAgentsNav(true);
      // Shown and selected at once; the reload then brings the stored form (an expanded workspace path).
      agents.set((shown) =>
        sortAgentsDefaultFirst([...(shown ?? []).filter((agent) => agent.id !== record.id), record]),
      );
      setEditing(editingOf(record));
      setNewDialogOpen(false);
      return record;
    },
    { done: (record) => `${record.name} 已创建`, then: (record) => showStored(record.id) },
  );

  const save = useAction(
    async (sent: AgentEditCopy) => {
      clearResults();
      await invoke_command("save_agent", { agent: sent });
      setShowAgentsNav(true);
      return sent;
    },
    { done: (sent) => `${sent.name} 已保存`, then: (sent) => showStored(sent.id) },
  );

  const remove = useAction(
    async (gone: AgentEditCopy) => {
      clearResults();
      await invoke_command("delete_agent", { agentId: gone.id });
      setDeleteOpen(false);
      // Gone from the list at once, which selects the first agent.
      agents.set((shown) => shown?.filter((agent) => agent.id !== gone.id));
      return gone;
    },
    { done: (gone) => `${gone.name} 已删除`, then: () => agents.reload() },
  );

  const pick = useAction(
    async (field: Folder) => {
      if (!editing) return;
      const { copy } = editing;
      const start =
        field === "workspace" ? copy.workspace : copy.agentDir?.trim() ? copy.agentDir : defaultAgentDir(copy.id);
      const picked = await pickPath({ directory: true, multiple: false, defaultPath: start.trim() || undefined });
      if (typeof picked === "string") edit((agent) => ({ ...agent, [field]: picked }));
    },
    { failed: "选择目录失败: " },
  );

  // One result line at a time: a new step, or another agent chosen, clears the earlier ones.
  function clearResults() {
    create.clearOutcome();
    save.clearOutcome();
    remove.clearOutcome();
    pick.clearOutcome();
  }

  const lockView = useMemo(
    () => (config.data ? fileLockViewFromConfig(config.data) : defaultFileLockView),
    [config.data],
  );
  const editCopy = editing?.copy ?? null;
  const listed = editCopy ? list.find((agent) => agent.id === editCopy.id) : undefined;
  // Bootstrap files are written to the listed workspace; a changed, unsaved one would send them to the old folder.
  const workspaceChanged = Boolean(editCopy && listed && editCopy.workspace.trim() !== listed.workspace.trim());

  return {
    // The first load: the spinner stays until all four reads have settled.
    loading: (agents.loading && agents.data === undefined) || ai.loading || channels.loading || config.loading,
    loadError: agents.error ?? ai.error ?? channels.error ?? config.error,
    agents: list,
    availableModels: ai.data?.available_models ?? [],
    cards,
    lockView,
    selectedId: editCopy?.id ?? null,
    editCopy,
    listed,
    workspaceChanged,
    mentionText: editing?.mentionText ?? "",
    open,
    toggleSection: (section: Section) => setOpen((flags) => ({ ...flags, [section]: !flags[section] })),
    selectAgent: (agent: AgentConfig) => {
      clearResults();
      setEditing(editingOf(agent));
    },
    edit,
    typeMentions: (text: string) =>
      setEditing(
        (current) =>
          current && { mentionText: text, copy: { ...current.copy, mentionPatterns: splitMentionPatterns(text) } },
      ),
    pick,
    newDialogOpen,
    openNewDialog: () => {
      create.clearOutcome();
      setNewDialogOpen(true);
    },
    closeNewDialog: () => setNewDialogOpen(false),
    create,
    save,
    remove,
    deleteOpen,
    openDelete: () => {
      remove.clearOutcome();
      setDeleteOpen(true);
    },
    closeDelete: () => setDeleteOpen(false),
  };
}

export type AgentsState = ReturnType<typeof useAgents>;
