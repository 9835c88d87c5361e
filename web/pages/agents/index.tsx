// The agents page: the agent list on the left, the editor of the selected
// agent on the right, the new-agent dialog and the delete confirmation.

import { ConfirmDialog } from "../../frame/ui/ConfirmDialog";
import { Notice } from "../../frame/ui/Notice";
import { StateMessage } from "../../frame/ui/StateMessage";
import { newAgentRecord } from "./agentDraft";
import { AgentEditor } from "./AgentEditor";
import { AgentList } from "./AgentList";
import { NewAgentDialog } from "./NewAgentDialog";
import { useAgents } from "./useAgents";

export default function AgentsPage() {
  const state = useAgents();
  if (state.loading) return <StateMessage state="loading" text="正在加载代理配置..." />;
  const { create, save, remove, editCopy } = state;
  // The row being created or saved is marked in the list until the page shows what was stored.
  const busyIds = [create.pending?.[0].id, save.pending?.[0].id].filter((id) => id !== undefined);

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-4">
      {state.loadError && <Notice tone="error">{`操作失败: ${state.loadError}`}</Notice>}
      <div className="flex flex-col gap-6 lg:flex-row lg:items-start">
        <AgentList
          agents={state.agents}
          selectedId={state.selectedId}
          busyIds={busyIds}
          onSelect={state.selectAgent}
          onNew={state.openNewDialog}
        />
        {editCopy ? (
          <AgentEditor state={state} agent={editCopy} />
        ) : (
          <div className="flex min-h-64 flex-1 flex-col items-center justify-center gap-1 rounded-2xl border border-dashed border-[var(--border-primary)] text-sm">
            <div className="font-medium text-[var(--text-primary)]">暂无可编辑代理</div>
            <div className="text-[var(--text-tertiary)]">点击左上角加号创建新的代理配置。</div>
          </div>
        )}
      </div>
      {state.newDialogOpen && (
        <NewAgentDialog
          agents={state.agents}
          creating={create.busy}
          progress={create.progress}
          refused={create.error}
          onType={create.clearOutcome}
          onCancel={state.closeNewDialog}
          onCreate={(draft) => void create.run(newAgentRecord(draft))}
        />
      )}
      <ConfirmDialog
        isOpen={state.deleteOpen && editCopy !== null && editCopy.id !== "main"}
        title="确认删除代理"
        confirmLabel={remove.busy ? "删除中..." : "确认删除"}
        tone="danger"
        busy={remove.busy}
        error={remove.error}
        onConfirm={() => {
          if (editCopy && editCopy.id !== "main") void remove.run(editCopy);
        }}
        onCancel={state.closeDelete}
      >
        <p>删除后，代理 {editCopy?.name} 会从列表中移除。</p>
        <p>确认后会直接执行删除操作。</p>
      </ConfirmDialog>
    </div>
  );
}
