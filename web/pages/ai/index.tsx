// The AI models page: the catalogue's providers beside the configured ones,
// one provider's base URL, key and models at a time, the default model, custom
// providers and the connection test.

import { useBeforeLeave } from "../../frame/useBeforeLeave";
import { ConfirmDialog } from "../../frame/ui/ConfirmDialog";
import { StateMessage } from "../../frame/ui/StateMessage";
import { CustomProviderDialog } from "./CustomProviderDialog";
import { ModelDialog } from "./ModelDialog";
import { ProviderColumn } from "./ProviderColumn";
import { ProviderPane } from "./ProviderPane";
import { useAiModels } from "./useAiModels";
import { useCustomProvider } from "./useCustomProvider";
import { useModelDialogs } from "./useModelDialogs";

export const LEAVE_QUESTION = "当前 Provider 的修改尚未保存，离开后将丢失。确定离开吗？";

export default function AiModelsPage() {
  const custom = useCustomProvider();
  const models = useAiModels({ customApiType: custom.draft.apiType, otherBusy: custom.busy });
  const dialogs = useModelDialogs(models, custom.draft.apiType);
  useBeforeLeave(
    models.dirty
      ? () =>
          models.confirm.ask({
            title: "放弃未保存的修改？",
            body: LEAVE_QUESTION,
            confirmLabel: "放弃修改",
            tone: "danger",
          })
      : null,
  );

  if (models.loading) return <StateMessage state="loading" text="正在加载 AI 配置..." />;
  if (models.loadError)
    return <StateMessage state="error" text={`加载 AI 配置失败: ${models.loadError}`} onRetry={models.reload} />;

  return (
    <div className="mx-auto flex h-full max-w-6xl gap-5 pb-6">
      <ProviderColumn
        items={models.items}
        selection={models.selection}
        onSelect={models.select}
        onAddCustom={custom.show}
        onDelete={custom.askDelete}
      />
      <ProviderPane models={models} dialogs={dialogs} />
      <ModelDialog dialogs={dialogs} />
      <CustomProviderDialog custom={custom} busy={models.busy} onConfirm={() => custom.confirm(models)} />
      <ConfirmDialog
        isOpen={custom.deleting !== null}
        title="删除自定义服务商"
        tone="danger"
        confirmLabel="确认删除"
        busy={models.busy}
        error={custom.deleteError}
        onCancel={custom.cancelDelete}
        onConfirm={() => custom.confirmDelete(models)}
      >
        <p>
          确认删除自定义服务商 <strong className="text-[var(--text-primary)]">{custom.deleting?.name}</strong> 吗？
        </p>
        <p>删除后会一并移除该 Provider 的模型列表、关联密钥以及默认模型引用。</p>
      </ConfirmDialog>
      {models.confirm.dialog}
    </div>
  );
}
