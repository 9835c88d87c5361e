// OpenClaw media route: transcribes audio with a 小米 MiMo model.
import { runAudio } from "./mimo-common.mjs";

await runAudio(import.meta.url, process.argv.slice(2));
