// OpenClaw media route: describes a video with a 智谱 vision model.
import { runVision } from "./zhipu-common.mjs";

await runVision("video", import.meta.url, process.argv.slice(2));
