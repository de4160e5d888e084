import { useRef, useState } from "react";
import { IconClose } from "../ui/icons";

/** Splits typed text into clean tags: commas and line breaks separate them. */
export function parseTags(text: string): string[] {
  return text
    .split(/[,\n\r]/)
    .map((p) => p.trim().replace(/^#/, "").toLowerCase().replace(/\s+/g, "-"))
    .filter((p) => p !== "");
}

export function addTags(present: string[], text: string): string[] | null {
  const pieces = parseTags(text);
  if (pieces.length === 0) return null;
  return [...new Set([...present, ...pieces])];
}

export function tagSuggestions(typed: string, suggestions: string[], tags: string[]): string[] {
  if (typed === "") return [];
  const t = typed.toLowerCase();
  const out: string[] = [];
  for (const s of suggestions) {
    if (out.length >= 5) break;
    if (s.startsWith(t) && !tags.includes(s)) out.push(s);
  }
  return out;
}

export function TagsEditor({
  tags,
  onChange,
  suggestions,
}: {
  tags: string[];
  onChange: (tags: string[]) => void;
  suggestions: string[];
}) {
  const [text, setText] = useState("");
  // Each change builds on the list the last change made, even when two come
  // before the new list is handed back.
  const latest = useRef(tags);
  const given = useRef(tags);
  if (given.current !== tags) {
    given.current = tags;
    latest.current = tags;
  }
  const change = (next: string[]) => {
    latest.current = next;
    onChange(next);
  };
  const add = (value: string) => {
    const next = addTags(latest.current, value);
    setText("");
    if (next && next.length !== latest.current.length) change(next);
  };
  const shown = tagSuggestions(text, suggestions, tags);
  return (
    <div className="stack tight">
      <div className="tags-editor">
        {tags.map((t) => (
          <span key={t} className="chip">
            #{t}
            <button type="button" className="x" aria-label={`Remove ${t}`} onClick={() => change(latest.current.filter((x) => x !== t))}>
              <IconClose size={12} />
            </button>
          </span>
        ))}
        <input
          value={text}
          placeholder={tags.length > 0 ? "Add tag" : "Add tags — reaction, monday, cat…"}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if ((e.key === "Enter" || e.key === "," || e.key === "Tab") && text.trim() !== "") {
              e.preventDefault();
              add(text);
            } else if (e.key === "Backspace" && text === "" && latest.current.length > 0) {
              change(latest.current.slice(0, -1));
            }
          }}
          onBlur={() => {
            if (text.trim() !== "") add(text);
          }}
        />
      </div>
      {shown.length > 0 && (
        <div className="row wrap">
          {shown.map((s) => (
            <button
              key={s}
              type="button"
              className="chip"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => add(s)}
            >
              #{s}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
