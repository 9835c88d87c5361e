// OpenClaw media route: transcribes audio with a 智谱 model.
import { runAudio } from "./zhipu-common.mjs";

await runAudio(import.meta.url, process.argv.slice(2));
