import { Button } from "../../frame/Button";
import { Modal } from "../../frame/Modal";

interface KeyDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onGoToSettings: () => void;
  onStartAnyway: () => void;
}

/** Shown before a start when no provider has an API key. */
export function KeyDialog({ isOpen, onClose, onGoToSettings, onStartAnyway }: KeyDialogProps) {
  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="AI 模型还没设置"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            先不启动
          </Button>
          <Button variant="secondary" onClick={onGoToSettings}>
            去设置
          </Button>
          <Button onClick={onStartAnyway}>继续启动</Button>
        </>
      }
    >
      <div className="space-y-3 text-sm leading-6 text-[var(--text-secondary)]">
        <p>当前还没有配置任何可用的 API Key。现在启动 OpenClaw 虽然可以成功，但后续 Agent 执行时无法正常调用大模型。</p>
        <p>你可以先去“大模型配置”页补上至少一个 API Key，或者直接继续启动服务。</p>
      </div>
    </Modal>
  );
}
