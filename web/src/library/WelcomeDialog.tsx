import { useEffect, useRef, useState, type ReactNode } from "react";
import { formatAccelerator, settingText } from "../bridge/backend";
import type { Settings } from "../bridge/types";
import { useDialogFocus } from "../ui/dialogFocus";
import { noteKey, whenKeysSettle, type KeyClock } from "../ui/keysSettled";

function Step({ n, title, children }: { n: number; title: string; children: ReactNode }) {
  return (
    <div className="step">
      <span className="n">{n}</span>
      <div>
        <b>{title}</b>
        <p className="hint">{children}</p>
      </div>
    </div>
  );
}

export function WelcomeDialog({ settings, onDone }: { settings: Settings; onDone: (name: string) => void }) {
  const [name, setName] = useState(typeof settings.displayName === "string" ? settings.displayName : "");
  const save = formatAccelerator(settingText(settings, "shortcutSave"));
  const picker = formatAccelerator(settingText(settings, "shortcutPicker"));
  const trigger = settingText(settings, "triggerPrefix");
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const keys = useRef<KeyClock>({ last: 0 });
  const finishing = useRef<(() => void) | null>(null);
  useDialogFocus(box);
  useEffect(() => () => finishing.current?.(), []);
  // The name as the field holds it once keys typed before the click have all come in: the
  // press leaves the focus in the field, so that they land there.
  const finish = () => {
    if (finishing.current) return;
    finishing.current = whenKeysSettle(keys.current, () => {
      finishing.current = null;
      onDone((field.current?.value ?? name).trim());
    });
  };
  return (
    <div className="scrim">
      <div
        ref={box}
        tabIndex={-1}
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Welcome to Quiplocker"
        onKeyDownCapture={() => noteKey(keys.current)}
      >
        <div className="dialog-body" style={{ paddingTop: 24 }}>
          <img className="welcome-art" src="/logo.svg" alt="" />
          <h2 style={{ fontSize: 26, textAlign: "center", font: "var(--type-h3)" }}>Welcome to Quiplocker</h2>
          <p className="hint" style={{ textAlign: "center" }}>
            Every meme you find, in one binder — and in any chat in two keystrokes.
          </p>
          <div className="steps">
            <Step n={1} title="Collect">
              Drop files or links here, paste with Ctrl+V, or copy a meme anywhere and press{" "}
              <span className="kbd">{save}</span>. Reddit, X, Giphy, Tenor, Imgur and Discord links all work.
            </Step>
            <Step n={2} title="Drop it anywhere">
              In any app, type <span className="kbd">{trigger}</span> — or press <span className="kbd">{picker}</span>{" "}
              — search, and hit Enter. GIFs and videos arrive as files, so they still move.
            </Step>
            <Step n={3} title="Make it say what you mean">
              Turn any picture, GIF or sticker into a template, then type your own words each time you send it.
            </Step>
            <Step n={4} title="Share a binder">
              One with your brother, one with friends, one with work. Everyone adds, everyone uses — no sign-up.
            </Step>
          </div>
          <div className="field">
            <label htmlFor="welcome-name">What should friends see you as?</label>
            <input
              ref={field}
              id="welcome-name"
              className="input"
              autoFocus
              value={name}
              placeholder="Your name"
              onChange={(e) => setName(e.target.value)}
            />
          </div>
        </div>
        <div className="dialog-foot">
          <button
            type="button"
            className="btn"
            onMouseDown={(e) => {
              if (document.activeElement === field.current) e.preventDefault();
            }}
            onClick={finish}
          >
            Let’s go
          </button>
        </div>
      </div>
    </div>
  );
}
