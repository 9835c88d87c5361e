// What the channels page shares with its login, plug-in, test and pairing
// cards: the selected channel and its form, the two message panels, the
// reload and reselection, and the one login slot of the whole page.

import type { ChannelConfig } from "../../lib/types";
import type { ChannelTypeDef, FormValues } from "./catalogue";

export interface ChannelNotice {
  success: boolean;
  message: string;
  error?: string | null;
}

export interface ChannelAccount {
  id: string;
  values: FormValues;
}

export interface ChannelsPageContext {
  channels: ChannelConfig[];
  /** The selected stored channel and its catalogue entry (both null when none or unknown). */
  selectedChannel: ChannelConfig | null;
  typeDef: ChannelTypeDef | null;
  channelValues: FormValues;
  /** The form's accounts, the selected one (the selected id, else the first) and the default id. */
  accounts: ChannelAccount[];
  selectedAccount: ChannelAccount | null;
  defaultAccountId: string;
  /** The form differs from what the stored channel gives. */
  dirty: boolean;
  setNotice: (notice: ChannelNotice | null) => void;
  setTestResult: (result: ChannelNotice | null) => void;
  /** Loads the list again; the new list, or [] after a failure (the notice then says so). */
  reloadChannels: () => Promise<ChannelConfig[]>;
  selectChannel: (id: string, list?: ChannelConfig[]) => void;
  /** The channel type whose login or wizard start runs; one for the whole page. */
  loginChannel: string | null;
  setLoginChannel: (channelType: string | null) => void;
}
