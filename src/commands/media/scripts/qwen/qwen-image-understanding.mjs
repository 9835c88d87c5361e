// OpenClaw media route: describes an image with a 阿里千问 vision model.
import { runVision } from "./qwen-common.mjs";

await runVision("image", import.meta.url, process.argv.slice(2));
