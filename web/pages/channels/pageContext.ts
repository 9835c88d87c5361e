// What the channels page shares with its login, plug-in, test and pairing
// cards: the selected channel and its form, the selection their results
// belong to, and the reload and reselection.

import type { ChannelConfig } from "../../lib/types";
import type { ChannelTypeDef, FormValues } from "./catalogue";

/** A selected channel; a new one each time a channel is selected, also the same one again. */
export interface Selection {
  id: string;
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
  /** The current selection; a card's result shows only under the selection it was asked in. */
  selection: Selection | null;
  channelValues: FormValues;
  /** The form's accounts, the selected one (the selected id, else the first) and the default id. */
  accounts: ChannelAccount[];
  selectedAccount: ChannelAccount | null;
  defaultAccountId: string;
  /** The form differs from what the stored channel gives. */
  dirty: boolean;
  /** Loads the list again; the new list, or [] after a failure (the action bar then says so). */
  reloadChannels: () => Promise<ChannelConfig[]>;
  /**
   * Selects the channel afresh from the list (the loaded one when none is given)
   * and answers the new selection; an empty list keeps the form and the selection.
   */
  selectChannel: (id: string, list?: ChannelConfig[]) => Selection | null;
}
