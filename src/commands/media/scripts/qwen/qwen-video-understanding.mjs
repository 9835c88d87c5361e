// OpenClaw media route: describes a video with a 阿里千问 vision model.
import { runVision } from "./qwen-common.mjs";

await runVision("video", import.meta.url, process.argv.slice(2));
