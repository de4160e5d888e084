import { useEffect, useRef, useState } from "react";
import type { LibraryState } from "../bridge/library";
import { SyncClient, type SyncStatus } from "../sync/client";
import { startSyncTriggers } from "../sync/triggers";
import { showToast } from "../ui/kit";

/** The program's one sync client, its status, and the triggers of its rounds once there is an identity. */
export function useSync({ data, settings, setSetting }: LibraryState): { sync: SyncClient; status: SyncStatus } {
  const [status, setStatus] = useState<SyncStatus>({ state: "off" });
  // The client reads the settings anew at every use.
  const settingsNow = useRef(settings);
  settingsNow.current = settings;
  const setSettingNow = useRef(setSetting);
  setSettingNow.current = setSetting;
  const [sync] = useState(
    () =>
      new SyncClient(
        () => settingsNow.current,
        (key, value) => setSettingNow.current(key, value),
      ),
  );
  useEffect(() => {
    sync.onStatus = setStatus;
    sync.onNotice = (text) => showToast(text, { ms: 12000 });
    return () => {
      sync.onStatus = null;
      sync.onNotice = null;
    };
  }, [sync]);

  const loaded = data !== null;
  const identity = settings.identity;
  const hasIdentity = !!identity && typeof identity === "object";
  const syncUrl = settings.syncUrl;
  useEffect(() => {
    if (!loaded || !hasIdentity) return;
    return startSyncTriggers(sync);
  }, [sync, loaded, hasIdentity, syncUrl]);

  return { sync, status };
}
