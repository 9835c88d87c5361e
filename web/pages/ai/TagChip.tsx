import { ChipGroup } from "../../frame/ui/ChipGroup";
import { normalizeTags, tagLabel } from "./tags";

// One colour per capability tag, so that a model's abilities read at a glance.
const TAG_COLOURS: Record<string, string> = {
  "image-understanding": "bg-sky-500/10 text-sky-700 dark:text-sky-300",
  "image-generation": "bg-fuchsia-500/10 text-fuchsia-700 dark:text-fuchsia-300",
  "video-understanding": "bg-indigo-500/10 text-indigo-700 dark:text-indigo-300",
  "video-generation": "bg-violet-500/10 text-violet-700 dark:text-violet-300",
  "audio-transcription": "bg-amber-500/10 text-amber-700 dark:text-amber-300",
  tts: "bg-orange-500/10 text-orange-700 dark:text-orange-300",
  "realtime-transcription": "bg-teal-500/10 text-teal-700 dark:text-teal-300",
  "realtime-voice": "bg-rose-500/10 text-rose-700 dark:text-rose-300",
  text: "bg-emerald-500/10 text-emerald-700 dark:text-emerald-300",
};

export function TagChip({ tag }: { tag: string }) {
  const colour = TAG_COLOURS[tag] ?? "bg-[var(--bg-elevated)] text-[var(--text-secondary)]";
  return <span className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${colour}`}>{tagLabel(tag)}</span>;
}

/** Toggle chips of the offered tags; an emptied choice falls back to text. */
export function TagChoice({
  offered,
  chosen,
  onChange,
}: {
  offered: readonly string[];
  chosen: readonly string[];
  onChange: (tags: string[]) => void;
}) {
  return (
    <ChipGroup
      label="能力标签"
      options={offered.map((id) => ({ id, label: tagLabel(id) }))}
      value={chosen}
      onChange={(tags) => onChange(normalizeTags(tags))}
    />
  );
}
