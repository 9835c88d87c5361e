// OpenClaw media route: transcribes audio with a 阿里千问 model.
import { runAudio } from "./qwen-common.mjs";

await runAudio(import.meta.url, process.argv.slice(2));
