// The agents page: the agent list on the left, the editor of the selected
// agent on the right, the new-agent dialog and the delete confirmation.

import { ConfirmDialog } from "../../frame/ui/ConfirmDialog";
import { StateMessage } from "../../frame/ui/StateMessage";
import { AgentEditor } from "./AgentEditor";
import { AgentList } from "./AgentList";
import { NewAgentDialog } from "./NewAgentDialog";
import { useAgents } from "./useAgents";

export default function AgentsPage() {
  const state = useAgents();
  if (state.loading) return <StateMessage state="loading" text="正在加载代理配置..." />;

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-6 lg:flex-row lg:items-start">
      <AgentList
        agents={state.agents}
        selectedId={state.selectedId}
        onSelect={state.selectAgent}
        onNew={state.openNewDialog}
      />
      {state.editCopy ? (
        <AgentEditor state={state} agent={state.editCopy} />
      ) : (
        <div className="flex min-h-64 flex-1 flex-col items-center justify-center gap-1 rounded-2xl border border-dashed border-[var(--border-primary)] text-sm">
          <div className="font-medium text-[var(--text-primary)]">暂无可编辑代理</div>
          <div className="text-[var(--text-tertiary)]">点击左上角加号创建新的代理配置。</div>
        </div>
      )}
      {state.newDialogOpen && (
        <NewAgentDialog agents={state.agents} onCancel={state.closeNewDialog} onCreate={(d) => void state.create(d)} />
      )}
      <ConfirmDialog
        isOpen={state.deleteOpen && state.editCopy !== null && state.editCopy.id !== "main"}
        title="确认删除代理"
        confirmLabel={state.remove.busy ? "删除中..." : "确认删除"}
        tone="danger"
        busy={state.remove.busy}
        // The result message behind the dialog is hidden while it stays open after a failure.
        error={state.result && !state.result.success ? state.result.text : null}
        onConfirm={() => void state.remove.run()}
        onCancel={state.closeDelete}
      >
        <p>删除后，代理 {state.editCopy?.name} 会从列表中移除。</p>
        <p>确认后会直接执行删除操作。</p>
      </ConfirmDialog>
    </div>
  );
}
