// OpenClaw media route: transcribes audio with a 豆包 model.
import { runAudio } from "./doubao-common.mjs";

await runAudio(import.meta.url, process.argv.slice(2));
