// The realtime section: the realtime transcription and voice settings of the
// Google Meet and Voice Call plug-ins.

import { Input } from "../../frame/Input";
import { Field } from "../../frame/ui/Field";
import { ChoiceField, SectionHeading } from "./fields";
import { providerModelsWithTag, providersWithTag } from "./modelOptions";
import type { MultimodalDraft } from "./multimodalDraft";
import type { MultimodalState } from "./useMultimodal";

const names = (list: ReadonlyArray<{ name: string }>) => list.map(({ name }) => ({ value: name, label: name }));

function TextField({
  label,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label}>
      {({ id }) => (
        <Input id={id} value={value} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
      )}
    </Field>
  );
}

export function RealtimeSection({ state }: { state: MultimodalState }) {
  const { draft, providers, update } = state;
  if (!draft) return null;
  const set = <K extends keyof MultimodalDraft>(key: K, value: MultimodalDraft[K]) =>
    update((current) => ({ ...current, [key]: value }));
  const transcription = providersWithTag(providers, "realtime-transcription");
  const voice = providersWithTag(providers, "realtime-voice");
  const anyRealtime = [...transcription, ...voice].filter(
    (provider, index, all) => all.findIndex((other) => other.name === provider.name) === index,
  );
  const upstreamDefault = { value: "", label: "留空使用上游默认值" };
  const providerDefaultModel = { value: "", label: "留空使用 Provider 默认模型" };

  return (
    <div className="space-y-8">
      <div>
        <SectionHeading
          title="Google Meet 实时"
          text={
            <>
              对齐上游 <code>plugins.entries.google-meet.config.realtime.*</code>，用于 agent / bidi
              模式下的实时转写与实时语音。
            </>
          }
        />
        <div className="grid gap-4 md:grid-cols-2">
          <ChoiceField
            label="默认 Realtime Provider"
            value={draft.googleMeetProvider}
            choices={[upstreamDefault, ...names(anyRealtime)]}
            onChange={(value) => set("googleMeetProvider", value)}
          />
          <ChoiceField
            label="实时转写 Provider"
            value={draft.googleMeetTranscriptionProvider}
            choices={[upstreamDefault, ...names(transcription)]}
            onChange={(value) => set("googleMeetTranscriptionProvider", value)}
          />
          <ChoiceField
            label="实时语音 Provider"
            value={draft.googleMeetVoiceProvider}
            choices={[upstreamDefault, ...names(voice)]}
            onChange={(value) =>
              update((current) => ({
                ...current,
                googleMeetVoiceProvider: value,
                googleMeetModel: value === current.googleMeetVoiceProvider ? current.googleMeetModel : "",
              }))
            }
          />
          <ChoiceField
            label="实时语音模型"
            value={draft.googleMeetModel}
            disabled={!draft.googleMeetVoiceProvider}
            choices={[
              providerDefaultModel,
              ...providerModelsWithTag(providers, draft.googleMeetVoiceProvider, "realtime-voice").map(
                ({ id, name }) => ({
                  value: id,
                  label: name,
                }),
              ),
            ]}
            onChange={(value) => set("googleMeetModel", value)}
          />
        </div>
        <div className="mt-4">
          <TextField
            label="开场白"
            value={draft.googleMeetIntroMessage}
            placeholder="例如：Hi, this is OpenClaw. How can I help today?"
            onChange={(value) => set("googleMeetIntroMessage", value)}
          />
        </div>
      </div>

      <div className="border-t border-[var(--border-secondary)] pt-6">
        <SectionHeading
          title="Voice Call 实时"
          text={
            <>
              对齐上游 <code>plugins.entries.voice-call.config.realtime.*</code>。这里先覆盖最小可用字段，Twilio 号码与
              Webhook 暴露仍建议在插件配置中补全。
            </>
          }
        >
          <button
            type="button"
            role="switch"
            aria-checked={draft.voiceCallEnabled}
            onClick={() => set("voiceCallEnabled", !draft.voiceCallEnabled)}
            className={`inline-flex items-center gap-2 rounded-full border px-3 py-1.5 text-xs font-medium transition-colors ${
              draft.voiceCallEnabled
                ? "border-green-500/40 bg-green-500/15 text-green-700 dark:text-green-400"
                : "border-[var(--border-primary)] bg-[var(--bg-input)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)] dark:bg-white/5"
            }`}
          >
            <span className={`h-2 w-2 rounded-full ${draft.voiceCallEnabled ? "bg-green-500" : "bg-slate-400"}`} />
            {draft.voiceCallEnabled ? "已启用实时语音" : "未启用实时语音"}
          </button>
        </SectionHeading>
        <div className="grid gap-4 md:grid-cols-2">
          <ChoiceField
            label="Realtime Provider"
            value={draft.voiceCallProvider}
            choices={[{ value: "", label: "留空使用插件默认值" }, ...names(voice)]}
            onChange={(value) =>
              update((current) => ({
                ...current,
                voiceCallProvider: value,
                voiceCallModel: value === current.voiceCallProvider ? current.voiceCallModel : "",
              }))
            }
          />
          <ChoiceField
            label="Realtime 模型"
            value={draft.voiceCallModel}
            disabled={!draft.voiceCallProvider}
            choices={[
              providerDefaultModel,
              ...providerModelsWithTag(providers, draft.voiceCallProvider, "realtime-voice").map(({ id, name }) => ({
                value: id,
                label: name,
              })),
            ]}
            onChange={(value) => set("voiceCallModel", value)}
          />
          <TextField
            label="Voice 名称"
            value={draft.voiceCallVoice}
            placeholder="例如：Kore"
            onChange={(value) => set("voiceCallVoice", value)}
          />
        </div>
      </div>
    </div>
  );
}
