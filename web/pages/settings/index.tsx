// The settings page: the message banner, the configuration sections (shown
// once the configuration has been read), the file lock, the folders, storage
// and uninstall. Every change is written at once; nothing outlives the visit.

import { BackendApi } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { Card } from "../../frame/ui/Card";
import { StateMessage } from "../../frame/ui/StateMessage";
import { FileLockCard } from "./FileLockCard";
import { GeneralCard } from "./GeneralCard";
import { MediaDialog } from "./MediaDialog";
import { OutcomeLine } from "./parts";
import { SecurityCard } from "./SecurityCard";
import { StorageCard } from "./StorageCard";
import { AdvancedCard, DangerCard, UninstallDialog } from "./SystemCards";
import { type SettingsState, useSettings } from "./useSettings";
import { useStorage } from "./useStorage";
import { useUninstall } from "./useUninstall";

function ConfigurationSections({ settings }: { settings: SettingsState }) {
  if (!settings.loaded) {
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
      <GeneralCard state={settings} />
      <SecurityCard state={settings} />
      <FileLockCard state={settings} />
    </>
  );
}

export default function SettingsPage() {
  const settings = useSettings();
  const storage = useStorage();
  const uninstall = useUninstall();

  const openConfigDir = async () => {
    try {
      await BackendApi.openConfigDir();
    } catch (failure) {
      console.error("打开目录失败:", failure);
      settings.setBanner({ kind: "error", text: `打开配置目录失败: ${errorText(failure)}` });
    }
  };
  const openDirectory = async (path: string) => {
    try {
      await BackendApi.openDirectory(path);
    } catch (failure) {
      console.error("打开目录失败:", failure);
      settings.setBanner({ kind: "error", text: `打开目录失败: ${errorText(failure)}` });
    }
  };

  return (
    <div className="mx-auto max-w-4xl space-y-6" data-testid="settings-page">
      {settings.banner && (
        <OutcomeLine kind={settings.banner.kind} testId="settings-banner">
          {settings.banner.text}
        </OutcomeLine>
      )}
      <ConfigurationSections settings={settings} />
      <AdvancedCard os={settings.os} onOpenConfigDir={() => void openConfigDir()} />
      <StorageCard storage={storage} onOpenDirectory={(path) => void openDirectory(path)} />
      <DangerCard uninstall={uninstall} />
      <MediaDialog storage={storage} onOpenDirectory={(path) => void openDirectory(path)} />
      <UninstallDialog uninstall={uninstall} />
    </div>
  );
}
