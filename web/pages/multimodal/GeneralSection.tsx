import { concurrencyKey, CONCURRENCY_LABEL } from "./multimodalDraft";
import { NumberField, Note, SectionHeading } from "./fields";
import type { MultimodalState } from "./useMultimodal";

export function GeneralSection({ state }: { state: MultimodalState }) {
  const { draft, errors, update, setFieldError } = state;
  if (!draft) return null;
  return (
    <div className="space-y-5">
      <SectionHeading title="全局运行参数" text="控制多模态任务的并发上限，避免同时跑太多图片、音频或视频任务。" />
      <div className="max-w-sm">
        <NumberField
          label="并发数量"
          checkLabel={CONCURRENCY_LABEL}
          required
          value={draft.concurrency}
          placeholder="默认 2"
          testId="multimodal-concurrency"
          hint={
            <>
              建议从 <code>2</code> 开始。机器性能一般时不要设置太大，否则会更容易超时或抢占显存。
            </>
          }
          error={errors[concurrencyKey]}
          onChange={(concurrency) => update((current) => ({ ...current, concurrency }))}
          onCheck={(message) => setFieldError(concurrencyKey, message)}
        />
      </div>
      <Note>
        音频、图片、视频的“方案列表”都是按顺序尝试的。第一条最优先，失败后才会继续用下一条，所以把你最常用、最稳定的方案排在前面。
      </Note>
    </div>
  );
}
