// The speech section: the text-to-speech provider, its model and the model
// that summarises long texts first.

import { ChoiceField, Note, SectionHeading } from "./fields";
import { providerModelsWithTag, providersWithTag, withTag } from "./modelOptions";
import type { MultimodalState } from "./useMultimodal";

export function SpeechSection({ state }: { state: MultimodalState }) {
  const { draft, providers, options, update } = state;
  if (!draft) return null;
  return (
    <div className="space-y-5">
      <SectionHeading title="语音播报" text="配置文本转语音的默认 Provider 和模型，用于语音播报相关能力。" />
      <div className="grid gap-4 md:grid-cols-2">
        <ChoiceField
          label="默认 Provider"
          value={draft.ttsProvider}
          choices={[
            { value: "", label: "暂不启用语音播报" },
            ...providersWithTag(providers, "tts").map(({ name }) => ({ value: name, label: name })),
          ]}
          onChange={(ttsProvider) =>
            update((current) => ({
              ...current,
              ttsProvider,
              ttsModel: ttsProvider === current.ttsProvider ? current.ttsModel : "",
            }))
          }
        />
        <ChoiceField
          label="默认模型"
          value={draft.ttsModel}
          disabled={!draft.ttsProvider}
          choices={[
            { value: "", label: "使用 Provider 默认模型" },
            ...providerModelsWithTag(providers, draft.ttsProvider, "tts").map(({ id, name }) => ({
              value: id,
              label: name,
            })),
          ]}
          onChange={(ttsModel) => update((current) => ({ ...current, ttsModel }))}
        />
      </div>
      <ChoiceField
        label="摘要模型"
        value={draft.ttsSummaryModel}
        choices={[
          { value: "", label: "留空，回退到主模型" },
          ...withTag(options, "text").map(({ value, label }) => ({ value, label })),
        ]}
        hint={
          <>
            对齐上游 <code>messages.tts.summaryModel</code>，长文本播报前会先用这个模型做摘要；留空时回退到主模型。
          </>
        }
        onChange={(ttsSummaryModel) => update((current) => ({ ...current, ttsSummaryModel }))}
      />
      <Note>只想先把语音播报跑起来时，通常选择一个 Provider 就够了；模型留空时会按该 Provider 的默认设置执行。</Note>
    </div>
  );
}
