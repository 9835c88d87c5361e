// The fields of the scheduled-task form, shared by the create section and the
// edit dialog; `variant` picks the few places where the two differ.

import { useRef, useState } from "react";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { ToolPicker, useCloseOnOutsidePress } from "../../frame/ToolPicker";
import { splitToolList, type ToolChoiceGroup } from "../../frame/toolCatalog";
import { Field } from "../../frame/ui/Field";
import { Textarea } from "../../frame/ui/Textarea";
import {
  type Choice,
  type CronJobForm,
  cronSchedulePresets,
  scheduleHint,
  scheduleKinds,
  schedulePlaceholder,
  sessionTargets,
  thinkingLevels,
  toggleTool,
  withDelivery,
  withScheduleKind,
} from "./cronDraft";

export interface CronChoices {
  timeZones: Choice[];
  agents: Choice[];
  models: Choice[];
  toolGroups: ToolChoiceGroup[];
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-start gap-2 text-sm text-[var(--text-primary)]">
      <input
        type="checkbox"
        className="mt-0.5 h-4 w-4 shrink-0 accent-[var(--color-accent,#2563eb)]"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

function ChoiceSelect({
  choices,
  value,
  onChange,
  id,
}: {
  choices: Choice[];
  value: string;
  onChange: (v: string) => void;
  id: string;
}) {
  return (
    <Select id={id} className="w-full" value={value} onChange={(event) => onChange(event.target.value)}>
      {choices.map((choice) => (
        <option key={choice.value} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </Select>
  );
}

export function CronFormFields({
  form,
  onChange,
  choices,
  variant,
}: {
  form: CronJobForm;
  onChange: (form: CronJobForm) => void;
  choices: CronChoices;
  variant: "create" | "edit";
}) {
  const set = <K extends keyof CronJobForm>(key: K, value: CronJobForm[K]) => onChange({ ...form, [key]: value });
  const [toolsOpen, setToolsOpen] = useState(false);
  const toolsRef = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(toolsRef, toolsOpen, () => setToolsOpen(false));
  const create = variant === "create";
  const pair = create ? "grid gap-4 md:grid-cols-2" : "space-y-4";

  const delivery = (
    <div className="space-y-3">
      <Check
        label="不勾选自动向外部聊天渠道发布结果，勾选则仅内部运行，不自动向外部聊天渠道发布结果"
        checked={form.noDeliver}
        onChange={(checked) => onChange(withDelivery(form, "noDeliver", checked))}
      />
      <Check
        label="执行后向聊天渠道投递摘要"
        checked={form.announce}
        onChange={(checked) => onChange(withDelivery(form, "announce", checked))}
      />
      {form.announce && (
        <div className="space-y-3 border-l-2 border-[var(--border-primary)] pl-4">
          <div className="grid gap-4 md:grid-cols-2">
            <Field label="投递渠道">
              {({ id }) => (
                <Input
                  id={id}
                  value={form.channel}
                  placeholder="例如：slack / telegram / last"
                  onChange={(e) => set("channel", e.target.value)}
                />
              )}
            </Field>
            <Field label="投递目标">
              {({ id }) => (
                <Input
                  id={id}
                  value={form.destination}
                  placeholder="例如：channel:C123 / 123456789"
                  onChange={(e) => set("destination", e.target.value)}
                />
              )}
            </Field>
          </div>
          <Check
            label="投递失败时不让任务整体失败"
            checked={form.bestEffortDeliver}
            onChange={(v) => set("bestEffortDeliver", v)}
          />
        </div>
      )}
    </div>
  );
  const lightContext = (
    <Check
      label="启用轻量上下文，减少任务启动时注入的引导内容"
      checked={form.lightContext}
      onChange={(v) => set("lightContext", v)}
    />
  );
  const modelAndThinking = (
    <div className={pair}>
      <Field label="模型覆盖">
        {({ id }) => (
          <ChoiceSelect id={id} choices={choices.models} value={form.model} onChange={(v) => set("model", v)} />
        )}
      </Field>
      <Field label="Thinking">
        {({ id }) => (
          <ChoiceSelect
            id={id}
            choices={[{ value: "", label: "默认" }, ...thinkingLevels.map((level) => ({ value: level, label: level }))]}
            value={form.thinking}
            onChange={(v) => set("thinking", v)}
          />
        )}
      </Field>
    </div>
  );
  const tools = (
    <div className="space-y-1.5">
      <ToolPicker
        title="Tools 白名单"
        values={splitToolList(form.tools)}
        onToggle={(id) => set("tools", toggleTool(form.tools, id))}
        onClear={() => set("tools", "")}
        isOpen={toolsOpen}
        onToggleOpen={() => setToolsOpen((open) => !open)}
        containerRef={toolsRef}
        choiceGroups={choices.toolGroups}
        emptyText="默认工具集"
      />
      <p className="text-xs text-[var(--text-tertiary)]">
        {create ? "可多选；留空表示沿用默认工具集。" : "可多选；留空会清空该任务的自定义工具白名单。"}
      </p>
    </div>
  );

  return (
    <div className="space-y-4">
      <Field label="任务名称">
        {({ id }) => (
          <Input
            id={id}
            required
            value={form.name}
            placeholder={create ? "例如：早报总结" : undefined}
            onChange={(e) => set("name", e.target.value)}
          />
        )}
      </Field>
      <div className="space-y-1.5">
        <span className="block text-sm font-medium text-[var(--text-primary)]">调度方式</span>
        <div className="flex flex-wrap gap-2" role="group" aria-label="调度方式">
          {scheduleKinds.map(({ kind, label }) => (
            <button
              key={kind}
              type="button"
              aria-pressed={form.scheduleKind === kind}
              onClick={() => onChange(withScheduleKind(form, kind))}
              className={`h-9 rounded-lg border px-3 text-sm ${
                form.scheduleKind === kind
                  ? "border-accent bg-accent text-white"
                  : "border-[var(--border-primary)] text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
              }`}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      {form.scheduleKind === "cron" && (
        <div className="flex flex-wrap gap-2" role="group" aria-label="常用调度">
          {cronSchedulePresets.map((preset) => (
            <button
              key={preset.value}
              type="button"
              aria-pressed={form.scheduleValue === preset.value}
              onClick={() => set("scheduleValue", preset.value)}
              className={`rounded-full border px-3 py-1 text-xs ${
                form.scheduleValue === preset.value
                  ? "border-accent bg-accent/10 text-accent"
                  : "border-[var(--border-primary)] text-[var(--text-secondary)] hover:border-accent"
              }`}
            >
              {preset.label}
            </button>
          ))}
        </div>
      )}
      <div className={pair}>
        <Field label="调度值" hint={scheduleHint(form.scheduleKind)}>
          {({ id, describedBy }) => (
            <Input
              id={id}
              required
              aria-describedby={describedBy}
              value={form.scheduleValue}
              placeholder={schedulePlaceholder(form.scheduleKind)}
              onChange={(e) => set("scheduleValue", e.target.value)}
            />
          )}
        </Field>
        <Field
          label="时区"
          hint={
            create ? "参考上游常用 IANA 时区；适用于 Cron 和单次执行。" : "选择常用时区；保留为空时回退到默认时区。"
          }
        >
          {({ id }) => (
            <ChoiceSelect id={id} choices={choices.timeZones} value={form.tz} onChange={(v) => set("tz", v)} />
          )}
        </Field>
      </div>
      <Field label="任务消息">
        {({ id }) => (
          <Textarea
            id={id}
            required
            rows={3}
            value={form.message}
            placeholder={create ? "例如：总结昨天的运营数据并给出 3 条建议" : undefined}
            onChange={(e) => set("message", e.target.value)}
          />
        )}
      </Field>
      <div className={pair}>
        <Field label="Agent ID">
          {({ id }) => (
            <ChoiceSelect id={id} choices={choices.agents} value={form.agentId} onChange={(v) => set("agentId", v)} />
          )}
        </Field>
        <Field label="会话类型">
          {({ id }) => (
            <ChoiceSelect
              id={id}
              choices={sessionTargets.map((target) => ({ value: target, label: target }))}
              value={form.sessionTarget}
              onChange={(v) => set("sessionTarget", v)}
            />
          )}
        </Field>
      </div>
      {create ? (
        <>
          {modelAndThinking}
          {tools}
          {delivery}
          {lightContext}
        </>
      ) : (
        <>
          {delivery}
          {lightContext}
          {modelAndThinking}
          {tools}
        </>
      )}
    </div>
  );
}
