// Where the page's command types say more than the back end's command table
// can (commands.generated.ts is written from both): an argument or answer
// the back end takes or gives as any JSON value, given the shape the page
// uses, and a text narrowed to the words the back end accepts. The generator
// refuses an entry that widens or changes the back end's type.

import type { GatewayConnectParams, ModelConfig, OpenClawConfig } from "./types";

export interface Answers {
  build_gateway_connect_params: GatewayConnectParams;
  get_config: OpenClawConfig;
  /** Never resolves: its rejection names the command the user runs by hand. */
  start_channel_login: string;
}

export interface Args {
  open_install_terminal: { installType: "nodejs" | "openclaw" };
  save_config: { config: OpenClawConfig };
  save_provider: { models: ModelConfig[] };
  save_skill_config: { config: Record<string, unknown> };
}
