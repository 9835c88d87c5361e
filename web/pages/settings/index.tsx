// The settings page: the configuration sections (shown once the configuration
// has been read), the file lock, the folders, storage and uninstall. Every
// change is written at once and answers beside its control; nothing outlives
// the visit.

import { Card } from "../../frame/ui/Card";
import { StateMessage } from "../../frame/ui/StateMessage";
import { FileLockCard } from "./FileLockCard";
import { GeneralCard } from "./GeneralCard";
import { MediaDialog } from "./MediaDialog";
import { SecurityCard } from "./SecurityCard";
import { StorageCard } from "./StorageCard";
import { AdvancedCard, DangerCard, UninstallDialog } from "./SystemCards";
import { type SettingsState, useSettings } from "./useSettings";
import { useStorage } from "./useStorage";
import { useUninstall } from "./useUninstall";

function ConfigurationSections({ settings }: { settings: SettingsState }) {
  const { groups } = settings;
  if (!groups) {
    return (
      <Card>
        {settings.loadError ? (
          <StateMessage
            state="error"
            text={`加载设置失败: ${settings.loadError}。读取成功之前不会保存任何设置。`}
            onRetry={settings.loading ? undefined : settings.reload}
          />
        ) : (
          <StateMessage state="loading" text="正在读取设置..." />
        )}
      </Card>
    );
  }
  return (
    <>
      <GeneralCard state={settings} groups={groups} />
      <SecurityCard state={settings} groups={groups} />
      <FileLockCard state={settings} view={groups.fileLock} />
    </>
  );
}

export default function SettingsPage() {
  const settings = useSettings();
  const storage = useStorage();
  const uninstall = useUninstall();

  return (
    <div className="mx-auto max-w-4xl space-y-6" data-testid="settings-page">
      <ConfigurationSections settings={settings} />
      <AdvancedCard os={settings.os} openConfigDir={storage.openConfigDir} />
      <StorageCard storage={storage} />
      <DangerCard uninstall={uninstall} />
      <MediaDialog storage={storage} />
      <UninstallDialog uninstall={uninstall} />
      {storage.confirmDialog}
    </div>
  );
}
