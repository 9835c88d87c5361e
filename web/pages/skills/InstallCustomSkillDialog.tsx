import { FileArchive, FolderOpen, Loader2 } from "lucide-react";
import { useState } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { pickPath } from "../../frame/pickPath";
import { invoke_command } from "../../lib/api";
import { useAction } from "../../lib/useAction";
import {
  chooseSourceType,
  emptyCustomSkillDraft,
  PICK_TEXTS,
  type PickKind,
  pickedSource,
  pickOptions,
  SOURCE_TEXTS,
  SOURCE_TYPES,
  toInstallArgs,
} from "./customSkillDraft";

const LABEL = "block text-sm font-medium text-[var(--text-primary)]";

/**
 * "安装自定义技能": one skill from an npm package or a local zip file or folder.
 * Closing while an installation runs does not stop it; its success still
 * calls onInstalled.
 */
export function InstallCustomSkillDialog({ onClose, onInstalled }: { onClose: () => void; onInstalled: () => void }) {
  const [draft, setDraft] = useState(emptyCustomSkillDraft);
  const texts = SOURCE_TEXTS[draft.sourceType];
  const args = toInstallArgs(draft);

  const install = useAction((chosen: NonNullable<typeof args>) => invoke_command("install_custom_skill", chosen), {
    then: () => {
      onInstalled();
      onClose();
    },
  });
  const pick = useAction(
    async (kind: PickKind) => {
      const chosen = pickedSource(await pickPath(pickOptions(kind, draft.source)));
      if (chosen !== null) setDraft((current) => ({ ...current, source: chosen }));
    },
    { failed: (text, kind) => PICK_TEXTS[kind].failed + text },
  );
  const error = install.error ?? pick.error;
  const clearError = () => {
    install.clearOutcome();
    pick.clearOutcome();
  };
  const installing = install.busy;
  const start = () => {
    if (!args || installing) return;
    pick.clearOutcome();
    void install.run(args);
  };

  return (
    <Modal
      isOpen
      onClose={onClose}
      title="安装自定义技能"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button disabled={installing || !args} onClick={start}>
            {installing && <Loader2 size={15} className="animate-spin" />}
            {installing ? "安装中..." : "安装"}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <div className="grid grid-cols-2 gap-2" role="radiogroup" aria-label="安装来源">
          {SOURCE_TYPES.map((type) => {
            const chosen = draft.sourceType === type.value;
            return (
              <button
                key={type.value}
                type="button"
                role="radio"
                aria-checked={chosen}
                onClick={() => {
                  setDraft(chooseSourceType(type.value));
                  clearError();
                }}
                className={`h-10 rounded-lg border text-sm font-medium transition-colors ${
                  chosen
                    ? "border-accent bg-accent/10 text-accent"
                    : "border-[var(--border-primary)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)]"
                }`}
              >
                {type.label}
              </button>
            );
          })}
        </div>
        <div className="space-y-1.5">
          <label htmlFor="custom-skill-source" className={LABEL}>
            {texts.label}
          </label>
          <div className="flex gap-2">
            <Input
              id="custom-skill-source"
              autoComplete="off"
              spellCheck={false}
              placeholder={texts.placeholder}
              value={draft.source}
              onChange={(event) => {
                const source = event.target.value;
                setDraft((current) => ({ ...current, source }));
                clearError();
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter") start();
              }}
            />
            {draft.sourceType === "local" &&
              (["zip", "folder"] as const).map((kind) => {
                const Icon = kind === "zip" ? FileArchive : FolderOpen;
                return (
                  <button
                    key={kind}
                    type="button"
                    title={PICK_TEXTS[kind].title}
                    aria-label={PICK_TEXTS[kind].title}
                    onClick={() => {
                      install.clearOutcome();
                      void pick.run(kind);
                    }}
                    className="inline-flex h-10 w-10 shrink-0 items-center justify-center rounded-lg border border-[var(--border-primary)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)]"
                  >
                    <Icon size={16} />
                  </button>
                );
              })}
          </div>
          <p className="text-xs text-[var(--text-tertiary)]">{texts.hint}</p>
        </div>
        {error && (
          <div
            role="alert"
            className="max-h-56 overflow-y-auto whitespace-pre-wrap break-words rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
          >
            {error}
          </div>
        )}
      </div>
    </Modal>
  );
}
