import type { KeyboardEvent } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Field } from "../../frame/ui/Field";
import { tagLabel } from "./tags";
import { TagChoice } from "./TagChip";
import type { ModelDialogs } from "./useModelDialogs";

export function ModelDialog({ dialogs }: { dialogs: ModelDialogs }) {
  const { mode, fields, offered } = dialogs;
  const adding = mode?.kind === "add";
  const onEnter = (event: KeyboardEvent) => {
    if (event.key === "Enter") dialogs.confirm();
  };
  return (
    <Modal
      isOpen={mode !== null}
      onClose={dialogs.close}
      title={adding ? "添加可用模型" : "编辑模型"}
      footer={
        <>
          <Button variant="secondary" onClick={dialogs.close}>
            取消
          </Button>
          <Button disabled={!fields.id.trim()} onClick={dialogs.confirm}>
            {adding ? "添加" : "保存"}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <Field
          label="模型 ID *"
          hint={adding ? "为该 Provider 补充一个模型 ID，保存配置后会同步到全局可用模型目录。" : undefined}
          error={fields.error}
        >
          {(control) => (
            <Input
              id={control.id}
              aria-describedby={control.describedBy}
              aria-invalid={control.invalid}
              placeholder="例如: gpt-4.1, qwen-plus, deepseek-chat"
              value={fields.id}
              onChange={(event) => dialogs.setId(event.target.value)}
              onKeyDown={onEnter}
            />
          )}
        </Field>
        <Field label="模型名称" hint="可选，留空时默认使用模型 ID 作为显示名称。">
          {(control) => (
            <Input
              id={control.id}
              aria-describedby={control.describedBy}
              placeholder="例如: GPT-4.1、Qwen Plus"
              value={fields.name}
              onChange={(event) => dialogs.setName(event.target.value)}
              onKeyDown={onEnter}
            />
          )}
        </Field>
        <div className="space-y-2">
          <div className="text-sm font-medium text-[var(--text-primary)]">能力标签 *</div>
          <TagChoice offered={offered} chosen={fields.tags} onChange={dialogs.setTags} />
          <p className="text-xs text-[var(--text-tertiary)]">
            当前 Provider 按上游已声明能力支持：{offered.map(tagLabel).join(" / ")}。
          </p>
        </div>
      </div>
    </Modal>
  );
}
