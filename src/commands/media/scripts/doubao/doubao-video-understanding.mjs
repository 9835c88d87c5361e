// OpenClaw media route: describes a video with a 豆包 vision model.
import { runVision } from "./doubao-common.mjs";

await runVision("video", import.meta.url, process.argv.slice(2));
