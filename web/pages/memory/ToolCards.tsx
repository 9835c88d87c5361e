// The search of indexed memory and the promotion of candidates into MEMORY.md,
// with the explanation dialog of a candidate.

import { Loader2, Search, Sparkles } from "lucide-react";
import type { FormEvent, ReactNode } from "react";
import { Button } from "../../frame/Button";
import { Input } from "../../frame/Input";
import { Modal } from "../../frame/Modal";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { itemBody, itemTitle, scoreChip } from "./memoryStatus";
import type { MemoryPageState } from "./useMemoryPage";

const Muted = ({ children }: { children: ReactNode }) => (
  <p className="text-sm text-[var(--text-secondary)]">{children}</p>
);

// Whether memory search is on decides what the tools show: until a read of
// the configuration has said, they wait with the page.
const Waiting = () => (
  <p className="flex items-center gap-2 text-sm text-[var(--text-secondary)]" role="status">
    <Loader2 size={15} className="animate-spin" />
    正在读取记忆配置...
  </p>
);

function ItemCard({ title, score, body, action }: { title: string; score: unknown; body: string; action?: ReactNode }) {
  const chip = scoreChip(score);
  return (
    <div className="space-y-2 rounded-xl border border-[var(--border-secondary)] p-4" data-testid="memory-item">
      <div className="flex items-start justify-between gap-3">
        <p className="min-w-0 break-all text-sm font-medium text-[var(--text-primary)]">{title}</p>
        {chip && (
          <span className="shrink-0 rounded-full bg-accent/10 px-2.5 py-0.5 font-mono text-xs text-accent">{chip}</span>
        )}
      </div>
      <pre className="whitespace-pre-wrap break-all font-sans text-sm leading-6 text-[var(--text-secondary)]">
        {body}
      </pre>
      {action}
    </div>
  );
}

export function SearchCard({ state }: { state: MemoryPageState }) {
  const { search } = state;
  const busy = search.action.busy;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void search.run();
  };
  let body: ReactNode;
  if (busy) body = <Muted>正在搜索记忆...</Muted>;
  else if (state.searchEnabled === null) body = <Waiting />;
  else if (!state.searchEnabled) body = <Muted>Memory Search 已关闭，打开页头右侧开关后才能搜索。</Muted>;
  else if (search.results === null) body = <Muted>暂无搜索结果，先输入关键词尝试查询。</Muted>;
  else if (search.results.length === 0) body = <Muted>没有找到相关记忆，建议换个关键词，或先重建索引后再试。</Muted>;
  else
    body = (
      <div className="space-y-3">
        {search.results.map((item, index) => (
          <ItemCard key={index} title={itemTitle(item, `结果 ${index + 1}`)} score={item.score} body={itemBody(item)} />
        ))}
      </div>
    );
  return (
    <Card titleId="memory-search-title">
      <CardHeader
        id="memory-search-title"
        icon={Search}
        title="搜索记忆"
        description="快速查最近被索引的语义记忆条目。"
      />
      <form className="mb-4 flex gap-2" onSubmit={submit}>
        <Input
          aria-label="搜索记忆"
          value={search.query}
          onChange={(event) => search.setQuery(event.target.value)}
          placeholder="例如：deployment / router vlan / 产品定位"
          disabled={!state.operationsEnabled}
        />
        <Button type="submit" disabled={busy || !state.operationsEnabled} className="shrink-0">
          {busy && <Loader2 size={15} className="animate-spin" />}
          搜索
        </Button>
      </form>
      <div className="space-y-3">
        <Outcome of={search.action} />
        {body}
      </div>
    </Card>
  );
}

export function PromotionCard({ state }: { state: MemoryPageState }) {
  const { promotion, explanation } = state;
  const { dialog } = explanation;
  let body: ReactNode;
  if (state.searchEnabled === null) body = <Waiting />;
  else if (!state.searchEnabled) body = <Muted>Memory Search 已关闭，预览候选和应用提升暂不可用。</Muted>;
  else if (promotion.candidates.length === 0) body = <Muted>还没有提升候选，先点击“预览候选”。</Muted>;
  else
    body = (
      <div className="space-y-3">
        {promotion.candidates.map((item, index) => {
          const score = typeof item.score === "number" ? item.score : item.finalScore;
          return (
            <ItemCard
              key={index}
              title={itemTitle(item, `候选 ${index + 1}`)}
              score={score}
              body={itemBody(item)}
              action={
                <Button variant="secondary" disabled={!state.operationsEnabled} onClick={() => explanation.open(item)}>
                  候选解释
                </Button>
              }
            />
          );
        })}
      </div>
    );

  const failure = dialog.missing
    ? "当前候选缺少可用于解释的 selector / key / path / snippet。"
    : explanation.action.error;
  let explained: ReactNode;
  if (explanation.action.busy) explained = <Muted>正在获取候选解释...</Muted>;
  else if (failure)
    explained = (
      <p className="break-all text-sm text-red-600 dark:text-red-400">
        <CodeText text={failure} />
      </p>
    );
  else if (explanation.value !== null && explanation.value !== undefined)
    explained = (
      <pre className="max-h-[50vh] overflow-auto whitespace-pre-wrap break-all rounded-lg bg-[var(--bg-input)] p-3 font-mono text-xs text-[var(--text-primary)] dark:bg-white/5">
        {JSON.stringify(explanation.value, null, 2)}
      </pre>
    );
  else explained = <Muted>暂无候选解释。</Muted>;

  return (
    <Card titleId="memory-promotion-title">
      <CardHeader
        id="memory-promotion-title"
        icon={Sparkles}
        title="提升候选"
        description="先预览候选，再决定是否写入 `MEMORY.md`。这一块沿用当前项目的卡片式工作台风格，但先只做官方 CLI 工作流。"
        actions={
          <div className="flex shrink-0 gap-2">
            <Button
              variant="secondary"
              disabled={promotion.preview.busy || !state.operationsEnabled}
              onClick={() => void promotion.runPreview()}
            >
              {promotion.preview.busy && <Loader2 size={15} className="animate-spin" />}
              预览候选
            </Button>
            <Button
              disabled={promotion.apply.busy || !state.operationsEnabled}
              onClick={() => void promotion.runApply()}
            >
              {promotion.apply.busy && <Loader2 size={15} className="animate-spin" />}
              应用提升
            </Button>
          </div>
        }
      />
      <div className="space-y-3">
        {(promotion.preview.busy || promotion.apply.busy) && (
          <Notice testId="memory-promotion-running">
            正在运行 OpenClaw 的记忆提升，机器繁忙时可能需要一分钟左右；结果返回前，下方保留上一次的候选。
          </Notice>
        )}
        {(promotion.preview.outcome || promotion.apply.outcome) && (
          <div className="flex flex-wrap justify-end gap-3">
            <Outcome of={promotion.preview} compact testId="memory-promotion-outcome" />
            <Outcome of={promotion.apply} compact testId="memory-promotion-outcome" />
          </div>
        )}
        {body}
      </div>
      <Modal isOpen={dialog.open} onClose={explanation.close} title="候选解释">
        <div className="space-y-3">
          {dialog.selector && (
            <div className="rounded-lg border border-[var(--border-secondary)] px-3 py-2">
              <p className="text-xs text-[var(--text-secondary)]">Selector</p>
              <p className="break-all font-mono text-sm text-[var(--text-primary)]">{dialog.selector}</p>
            </div>
          )}
          {explained}
        </div>
      </Modal>
    </Card>
  );
}
