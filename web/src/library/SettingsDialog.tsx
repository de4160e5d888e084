import { useEffect, useState, type ReactNode } from "react";
import { backend, defaultSettings, errorText, settingText } from "../bridge/backend";
import { IconBook, IconKey, IconSettings } from "../ui/icons";
import { Segmented } from "../ui/controls";
import { Modal, showToast, ToggleSwitch } from "../ui/kit";
import { invoke } from "../bridge/shell";
import type { Settings, SyncIdentity } from "../bridge/types";
import { updateHint, type UpdaterView } from "../bridge/updater";
import { bookmarklet } from "./bookmarklet";
import { ShortcutInput } from "./ShortcutInput";
import { normalSyncAddress, sendsKeyInTheClear } from "./syncAddress";
import { identityOf } from "../sync/protocol";

/** What the settings need of the sync client: the user's identity. */
export interface IdentityClient {
  rename(name: string): Promise<unknown>;
  adopt(key: string): Promise<SyncIdentity>;
}

/** How the sync server's recovery keys begin; the adopt field's placeholder. */
export const RECOVERY_KEY_PREFIX = "qlk_";

export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<unknown>("plugin:autostart|enable"),
  disable: () => invoke<unknown>("plugin:autostart|disable"),
};

export interface SettingsDialogProps {
  settings: Settings;
  setSetting: (key: string, value: unknown) => Promise<void>;
  sync: IdentityClient;
  updater: UpdaterView;
  onClose: () => void;
  onImport: () => void;
}

const THEMES = [
  ["system", "System"],
  ["light", "Light"],
  ["dark", "Dark"],
] as const;

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

function Setting({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="setting">
      <div className="what">
        <b>{label}</b>
        {hint !== undefined && <p className="hint">{hint}</p>}
      </div>
      {children}
    </div>
  );
}

const fail = (e: unknown) => showToast(errorText(e), { tone: "error" });

export function SettingsDialog({ settings, setSetting, sync, updater, onClose, onImport }: SettingsDialogProps) {
  const identity = identityOf(settings);
  const trigger = settingText(settings, "triggerPrefix");
  const triggerOn = typeof settings.triggerEnabled === "boolean" ? settings.triggerEnabled : defaultSettings.triggerEnabled;
  const storedSyncUrl = typeof settings.syncUrl === "string" ? settings.syncUrl : undefined;
  const theme = THEMES.some(([v]) => v === settings.theme) ? (settings.theme as string) : "system";

  const [startAtLogin, setStartAtLogin] = useState(false);
  const [triggerText, setTriggerText] = useState(trigger);
  const [name, setName] = useState(
    identity?.name ?? (typeof settings.displayName === "string" ? settings.displayName : ""),
  );
  const [keyText, setKeyText] = useState("");
  const [keyShown, setKeyShown] = useState(false);
  const [syncText, setSyncText] = useState(storedSyncUrl || defaultSettings.syncUrl);

  useEffect(() => {
    let alive = true;
    autostart.isEnabled().then(
      (on) => {
        if (alive) setStartAtLogin(on === true);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  // The stored trigger can change under the field (a store from elsewhere).
  useEffect(() => setTriggerText(trigger), [trigger]);

  const store = (key: string, value: unknown) => {
    setSetting(key, value).catch(fail);
  };

  const toggleStartAtLogin = (on: boolean) => {
    (on ? autostart.enable() : autostart.disable()).then(() => setStartAtLogin(on), fail);
  };

  const leaveTrigger = () => {
    const t = triggerText.trim();
    if (t.length >= 2 && t !== trigger) {
      setTriggerText(t);
      store("triggerPrefix", t);
    } else {
      setTriggerText(trigger);
    }
  };

  const leaveName = () => {
    const t = name.trim();
    if (t === "") return;
    sync.rename(t).catch(fail);
  };

  const adoptKey = async () => {
    const key = keyText;
    if (key.trim() === "") return;
    if (identity && !window.confirm("Replace this computer’s identity? Shared binders it’s in will follow the key instead."))
      return;
    try {
      const adopted = await sync.adopt(key);
      setName(adopted.name);
      setKeyText("");
      showToast("Welcome back, " + adopted.name);
    } catch (e) {
      fail(e);
    }
  };

  const leaveSyncUrl = () => {
    const address = normalSyncAddress(syncText);
    if (address === null || syncText === storedSyncUrl) return;
    setSyncText(address);
    if (address !== storedSyncUrl) store("syncUrl", address);
  };

  const copyKey = () => {
    if (!identity) return;
    backend.copyText(identity.token).then(() => showToast("Key copied"), fail);
  };

  const { state } = updater;
  const bookmarkRef = (a: HTMLAnchorElement | null) => {
    // Set outside React, which refuses script addresses in links.
    if (a) a.setAttribute("href", bookmarklet);
  };

  return (
    <Modal title="Settings" icon={<IconSettings />} size="medium" onClose={onClose}>
      <div className="dialog-body">
        <Section title="Dropping memes anywhere">
          <Setting
            label={`Type ${trigger} anywhere`}
            hint="In any app — Discord, Teams, Slack, a browser — typing the trigger at the start of a word opens the picker. Choose a meme and it replaces what you typed."
          >
            <ToggleSwitch
              checked={triggerOn}
              label={`Type ${trigger} anywhere`}
              onChange={(v) => store("triggerEnabled", v)}
            />
          </Setting>
          <Setting label="Trigger" hint="What you type. Keep it something you’d never type by accident.">
            <input
              className="input mono"
              aria-label="Trigger"
              style={{ width: 120, textAlign: "center" }}
              value={triggerText}
              onChange={(e) => setTriggerText(e.target.value)}
              onBlur={leaveTrigger}
            />
          </Setting>
          <Setting label="Open the picker" hint="From anywhere, without typing anything.">
            <ShortcutInput
              label="Open the picker"
              value={settingText(settings, "shortcutPicker")}
              onChange={(v) => store("shortcutPicker", v)}
            />
          </Setting>
          <Setting
            label="Save what’s on the clipboard"
            hint="Copy an image, GIF or link anywhere, press this, and it’s in your binder."
          >
            <ShortcutInput
              label="Save what’s on the clipboard"
              value={settingText(settings, "shortcutSave")}
              onChange={(v) => store("shortcutSave", v)}
            />
          </Setting>
          <Setting label="Start at login" hint="Quiplocker waits in the tray so the trigger and shortcuts always work.">
            <ToggleSwitch checked={startAtLogin} label="Start at login" onChange={toggleStartAtLogin} />
          </Setting>
        </Section>

        <Section title="Saving from the browser">
          <Setting
            label="Save-to-Quiplocker button"
            hint="Drag this to your bookmarks bar. On a Reddit post, a tweet, a Giphy or Imgur page, click it to save the meme."
          >
            <a ref={bookmarkRef} className="bookmarklet" draggable onClick={(e) => e.preventDefault()}>
              <IconBook size={14} /> Save to Quiplocker
            </a>
          </Setting>
        </Section>

        <Section title="Coming from Pinroll">
          <Setting
            label="Import your Pinroll stickers"
            hint="Collections become binders — shared ones can stay shared — folders become tags, and templates stay templates."
          >
            <button type="button" className="btn secondary sm" onClick={onImport}>
              Import…
            </button>
          </Setting>
        </Section>

        <Section title="You, in shared binders">
          <Setting label="Your name" hint="What friends and coworkers see next to the memes you add.">
            <input
              className="input"
              aria-label="Your name"
              style={{ width: 220 }}
              value={name}
              onChange={(e) => setName(e.target.value)}
              onBlur={leaveName}
            />
          </Setting>
          {identity ? (
            <>
              <Setting
                label="Recovery key"
                hint="There’s no account or password — this key is you. Keep it somewhere safe, and use it to bring your shared binders to another computer."
              >
                <button type="button" className="btn secondary sm" onClick={() => setKeyShown((s) => !s)}>
                  <IconKey size={14} />
                  {keyShown ? " Hide" : " Show"}
                </button>
              </Setting>
              {keyShown && (
                <div className="row">
                  <input
                    className="input mono grow"
                    aria-label="Recovery key"
                    readOnly
                    value={identity.token}
                    onFocus={(e) => e.currentTarget.select()}
                  />
                  <button type="button" className="btn secondary sm" onClick={copyKey}>
                    Copy
                  </button>
                </div>
              )}
            </>
          ) : (
            <p className="hint">This computer gets its identity the first time you share or join a binder.</p>
          )}
          <details>
            <summary className="hint" style={{ cursor: "pointer" }}>
              Use a recovery key from another computer
            </summary>
            <div className="row" style={{ marginTop: 8 }}>
              <input
                className="input mono grow"
                aria-label="Recovery key from another computer"
                placeholder={RECOVERY_KEY_PREFIX + "…"}
                value={keyText}
                onChange={(e) => setKeyText(e.target.value)}
              />
              <button type="button" className="btn sm" disabled={keyText.trim() === ""} onClick={() => void adoptKey()}>
                Use key
              </button>
            </div>
          </details>
        </Section>

        <Section title="Updates">
          <Setting label={"Quiplocker " + updater.version} hint={updateHint(state)}>
            {state.kind === "available" ? (
              <button type="button" className="btn sm" onClick={() => void updater.install()}>
                Update and restart
              </button>
            ) : (
              <button
                type="button"
                className="btn secondary sm"
                disabled={state.kind === "checking" || state.kind === "downloading"}
                onClick={() => void updater.checkNow()}
              >
                Check for updates
              </button>
            )}
          </Setting>
          {state.kind === "available" && state.update.body !== "" && (
            <p className="hint small" style={{ whiteSpace: "pre-line" }}>{state.update.body}</p>
          )}
        </Section>

        <Section title="Look and sync">
          <Setting label="Theme">
            <Segmented label="Theme" options={THEMES} value={theme} onChange={(value) => store("theme", value)} />
          </Setting>
          <Setting label="Sync server" hint="Where shared binders live. Your company can run its own.">
            <div className="stack tight" style={{ width: 260 }}>
              <input
                className="input mono"
                aria-label="Sync server"
                value={syncText}
                onChange={(e) => setSyncText(e.target.value)}
                onBlur={leaveSyncUrl}
              />
              {sendsKeyInTheClear(syncText) && (
                <p className="error-text sync-warning" role="note">
                  Not encrypted: your recovery key and memes would cross the network where others can read them.
                </p>
              )}
            </div>
          </Setting>
        </Section>
      </div>
    </Modal>
  );
}
