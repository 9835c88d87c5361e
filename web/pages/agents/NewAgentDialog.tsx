// The dialog that creates an agent: id, name, icon and role; the id is formed
// from the typed text and checked against the list before anything is sent.
// It stays open, its button busy, until the back end has stored the agent
// (saying so while OpenClaw validates it), and shows a refusal beside that button.

import { Loader2 } from "lucide-react";
import { useState } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Field } from "../../frame/ui/Field";
import { Notice } from "../../frame/ui/Notice";
import { ReleaseCheckLine } from "../../frame/ui/Outcome";
import { Textarea } from "../../frame/ui/Textarea";
import type { AgentConfig } from "../../lib/types";
import { emptyNewAgentDraft, type NewAgentDraft, validateNewAgent } from "./agentDraft";
import { EmojiPicker } from "./EmojiPicker";

export function NewAgentDialog({
  agents,
  creating,
  progress = null,
  refused,
  onType,
  onCancel,
  onCreate,
}: {
  agents: readonly AgentConfig[];
  creating: boolean;
  /** While the creation waits for OpenClaw's validation: the line that says so. */
  progress?: string | null;
  /** The back end's refusal of the last creation. */
  refused: string | null;
  /** A change of the id or the name: the refusal no longer applies. */
  onType: () => void;
  onCancel: () => void;
  onCreate: (draft: NewAgentDraft) => void;
}) {
  const [draft, setDraft] = useState<NewAgentDraft>(emptyNewAgentDraft);
  const [error, setError] = useState<string | null>(null);

  const create = () => {
    const refused = validateNewAgent(draft, agents);
    if (refused) setError(refused);
    else onCreate(draft);
  };

  return (
    <Modal
      isOpen
      onClose={onCancel}
      title="新建代理"
      hideCloseButton
      footer={
        <>
          {progress && <ReleaseCheckLine text={progress} className="mr-auto self-center" />}
          <Button variant="secondary" disabled={creating} onClick={onCancel}>
            取消
          </Button>
          <Button disabled={creating} onClick={create}>
            {creating && <Loader2 size={15} className="animate-spin" />}
            {creating ? "创建中..." : "创建"}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <Field
          label={
            <>
              代理 ID <span className="text-red-500">*</span>
            </>
          }
          hint="仅支持小写字母、数字和连字符。"
        >
          {({ id, describedBy }) => (
            <Input
              id={id}
              aria-describedby={describedBy}
              value={draft.id}
              placeholder="例如 assistant、researcher、coder"
              onChange={(event) => {
                setDraft({ ...draft, id: event.target.value });
                setError(null);
                onType();
              }}
            />
          )}
        </Field>
        <Field
          label={
            <>
              名称 <span className="text-red-500">*</span>
            </>
          }
        >
          {({ id }) => (
            <Input
              id={id}
              value={draft.name}
              placeholder="例如 研究员小李、代码审查官"
              onChange={(event) => {
                setDraft({ ...draft, name: event.target.value });
                setError(null);
                onType();
              }}
            />
          )}
        </Field>
        <div className="space-y-1.5">
          <div className="text-sm font-medium text-[var(--text-primary)]">标识 Emoji</div>
          <EmojiPicker value={draft.emoji} onChange={(emoji) => setDraft({ ...draft, emoji })} />
        </div>
        <Field label="角色描述">
          {({ id }) => (
            <Textarea
              id={id}
              rows={3}
              value={draft.theme}
              placeholder="描述这个代理的职责、性格和使用场景..."
              onChange={(event) => setDraft({ ...draft, theme: event.target.value })}
            />
          )}
        </Field>
        {(error ?? refused) && <Notice tone="error">{error ?? refused}</Notice>}
      </div>
    </Modal>
  );
}
