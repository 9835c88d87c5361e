// The dialog that adds an account: the id (normalised, checked against the
// list) and an optional display name. Closes only through its buttons.

import { useState } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Field } from "../../frame/ui/Field";
import { Notice } from "../../frame/ui/Notice";
import { checkNewAccountId, normalizeAccountId } from "./accounts";
import type { ChannelAccount } from "./pageContext";

export function AddAccountDialog({
  accounts,
  onCancel,
  onAdd,
}: {
  accounts: readonly ChannelAccount[];
  onCancel: () => void;
  onAdd: (id: string, displayName: string) => void;
}) {
  const [id, setId] = useState("");
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);

  const add = () => {
    const refused = checkNewAccountId(id, [...accounts]);
    if (refused) setError(refused);
    else onAdd(normalizeAccountId(id), name.trim());
  };

  return (
    <Modal
      isOpen
      onClose={onCancel}
      title="新增账号"
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            取消
          </Button>
          <Button onClick={add}>添加</Button>
        </>
      }
    >
      <div className="space-y-4">
        <Field
          label={
            <>
              账号 ID <span className="text-red-500">*</span>
            </>
          }
          hint="用于代理绑定和路由识别，建议使用英文、小写、数字与短横线。"
        >
          {({ id: inputId, describedBy }) => (
            <Input
              id={inputId}
              aria-describedby={describedBy}
              value={id}
              placeholder="例如 main、sales、support"
              onChange={(event) => {
                setId(event.target.value);
                setError(null);
              }}
            />
          )}
        </Field>
        <Field label="显示名称">
          {({ id: inputId }) => (
            <Input
              id={inputId}
              value={name}
              placeholder="例如 海外客服号"
              onChange={(event) => setName(event.target.value)}
            />
          )}
        </Field>
        {error && <Notice tone="error">{error}</Notice>}
      </div>
    </Modal>
  );
}
