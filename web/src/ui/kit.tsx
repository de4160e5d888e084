import { useEffect, useRef, useSyncExternalStore, type ReactNode } from "react";
import { useDialogFocus } from "./dialogFocus";
import { IconClose, IconFilm, IconImage, IconSticker } from "./icons";

// ---- Modal ---------------------------------------------------------------

export interface ModalProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  size?: "medium" | "wide";
  icon?: ReactNode;
}

export function Modal({ title, onClose, children, footer, size, icon }: ModalProps) {
  const close = useRef(onClose);
  close.current = onClose;
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // Caught first and stopped here, so no other key handler sees it;
      // every open dialog still closes.
      e.stopImmediatePropagation();
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <div
      className="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div ref={box} tabIndex={-1} className={size ? `dialog ${size}` : "dialog"} role="dialog" aria-modal="true">
        <div className="dialog-head">
          {icon}
          <h2>{title}</h2>
          <button type="button" className="btn ghost icon" aria-label="Close" onClick={onClose}>
            <IconClose />
          </button>
        </div>
        {children}
        {footer !== undefined && <div className="dialog-foot">{footer}</div>}
      </div>
    </div>
  );
}

// ---- Notices -------------------------------------------------------------

export interface Notice {
  id: number;
  text: string;
  tone?: "error";
  /** Work under way: how far it has come, 0 to 1, where that is known. */
  progress?: number;
}

let notices: Notice[] = [];
let nextNoticeId = 1;
const noticeViews = new Set<() => void>();

function tell() {
  for (const v of noticeViews) v();
}

export function showToast(text: string, options: { tone?: "error"; ms?: number } = {}): void {
  const notice: Notice = { id: nextNoticeId++, text };
  if (options.tone) notice.tone = options.tone;
  notices = [...notices.slice(-2), notice];
  tell();
  const ms = options.ms ?? (options.tone === "error" ? 6000 : 2600);
  setTimeout(() => {
    if (!notices.includes(notice)) return;
    notices = notices.filter((n) => n !== notice);
    tell();
  }, ms);
}

export interface WorkNotice {
  /** How far the work has come, 0 to 1. */
  progress: (fraction: number) => void;
  /** The work is over: the notice goes (or never comes). */
  end: () => void;
}

/** A notice that stays while some work runs, for work that may take long:
 *  it shows only once the work has run `afterMs`, so quick work shows nothing
 *  but its outcome. */
export function showWorking(text: string, afterMs = 300): WorkNotice {
  const id = nextNoticeId++;
  let progress: number | undefined;
  let shown = false;
  let over = false;
  const timer = setTimeout(() => {
    shown = true;
    notices = [...notices.slice(-2), progress === undefined ? { id, text } : { id, text, progress }];
    tell();
  }, afterMs);
  return {
    progress(fraction) {
      if (over) return;
      progress = Math.max(0, Math.min(1, fraction));
      if (!shown || !notices.some((n) => n.id === id)) return;
      notices = notices.map((n) => (n.id === id ? { ...n, progress } : n));
      tell();
    },
    end() {
      if (over) return;
      over = true;
      clearTimeout(timer);
      if (!notices.some((n) => n.id === id)) return;
      notices = notices.filter((n) => n.id !== id);
      tell();
    },
  };
}

/** The current notice stack (oldest first). */
export function currentNotices(): Notice[] {
  return notices;
}

function subscribe(view: () => void) {
  noticeViews.add(view);
  return () => {
    noticeViews.delete(view);
  };
}

export function Toasts() {
  const stack = useSyncExternalStore(subscribe, currentNotices, currentNotices);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {stack.map((n) => (
        <div key={n.id} className={n.tone ? `toast ${n.tone}` : "toast"}>
          {n.text}
          {n.progress !== undefined && (
            <div
              className="progress"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(n.progress * 100)}
            >
              <div style={{ width: `${Math.round(n.progress * 100)}%` }} />
            </div>
          )}
        </div>
      ))}
    </div>
  );
}

// ---- Small controls ------------------------------------------------------

export function ToggleSwitch({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  label: string;
}) {
  return (
    <button
      type="button"
      className="toggle"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
    />
  );
}

export const avatarColors = ["#ffec4f", "#b8dcff", "#ffc2d1", "#c6f2d9", "#dcd0ff", "#ffd9a8"];

export function avatarColor(name: string, id?: string | null): string {
  const key = id ? id : name;
  let sum = 0;
  for (let i = 0; i < key.length; i++) sum += key.charCodeAt(i);
  // A character outside the basic plane counts once, with its first unit.
  for (const ch of key) if (ch.length === 2) sum -= ch.charCodeAt(1);
  return avatarColors[sum % 6];
}

export function initials(name: string): string {
  const words = name.split(/\s+/).filter((w) => w !== "");
  const text = words
    .slice(0, 2)
    .map((w) => String.fromCodePoint(w.codePointAt(0)!).toUpperCase())
    .join("");
  return text === "" ? "?" : text;
}

export function Avatar({ name, id, size = 24 }: { name: string; id?: string | null; size?: number }) {
  return (
    <span
      className="avatar"
      title={name}
      style={{
        width: size,
        height: size,
        fontSize: Math.round(size * 0.42 * 10) / 10,
        background: avatarColor(name, id),
      }}
    >
      {initials(name)}
    </span>
  );
}

export function formatBytes(count: number): string {
  if (count < 1024) return `${count} B`;
  if (count < 1048576) return `${Math.round(count / 1024)} KB`;
  return `${(count / 1048576).toFixed(1)} MB`;
}

export const binderEmoji = ["📒", "😂", "🔥", "💼", "🏠", "🎮", "🐸", "🐶", "🍕", "🎉", "💀", "🫠", "👀", "❤️", "⚽", "🎬"];

export function KindIcon({ kind, size = 14 }: { kind: string; size?: number }) {
  if (kind === "video") return <IconFilm size={size} />;
  if (kind === "sticker") return <IconSticker size={size} />;
  if (kind === "gif") return <span className="gif-badge">GIF</span>;
  return <IconImage size={size} />;
}
