import type { SectionKey } from "./multimodalDraft";

export const SECTIONS: ReadonlyArray<{ key: SectionKey; title: string; description: string }> = [
  { key: "general", title: "全局参数", description: "并发和统一规则" },
  { key: "image", title: "图片", description: "图片理解与生成" },
  { key: "audio", title: "音频", description: "音频转写与脚本" },
  { key: "video", title: "视频", description: "视频理解与生成" },
  { key: "tts", title: "语音播报", description: "TTS Provider 与模型" },
  { key: "realtime", title: "实时语音", description: "Google Meet / Voice Call" },
];

/** The column of sections; the shown one is highlighted. */
export function SectionNav({ value, onChange }: { value: SectionKey; onChange: (key: SectionKey) => void }) {
  return (
    <nav className="w-full shrink-0 space-y-1 md:sticky md:top-0 md:w-52" aria-label="多模态分区">
      <div className="px-3 pb-2 text-[11px] font-semibold tracking-[0.18em] text-[var(--text-tertiary)]">
        MULTIMODAL
      </div>
      {SECTIONS.map((section) => {
        const shown = section.key === value;
        return (
          <button
            key={section.key}
            type="button"
            aria-current={shown ? "true" : undefined}
            onClick={() => onChange(section.key)}
            className={`block w-full rounded-xl px-3 py-2.5 text-left transition-colors ${
              shown ? "bg-accent/10 text-accent" : "text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)]"
            }`}
          >
            <div className="text-sm font-medium">{section.title}</div>
            <div className={`text-xs ${shown ? "text-accent/80" : "text-[var(--text-tertiary)]"}`}>
              {section.description}
            </div>
          </button>
        );
      })}
    </nav>
  );
}
