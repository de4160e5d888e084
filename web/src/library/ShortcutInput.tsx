import { useRef, useState } from "react";
import { formatAccelerator } from "../bridge/backend";
import { recordKey } from "./shortcut";

/** A field that records a keyboard accelerator while it has the focus. */
export function ShortcutInput({
  value,
  onChange,
  label,
}: {
  value: string;
  onChange: (accelerator: string) => void;
  label?: string;
}) {
  const [recording, setRecording] = useState(false);
  const ref = useRef<HTMLInputElement>(null);
  const shown = recording ? "Press the keys…" : value === "" ? "Off" : formatAccelerator(value);
  return (
    <input
      ref={ref}
      readOnly
      aria-label={label}
      className={recording ? "input shortcut-input recording" : "input shortcut-input"}
      value={shown}
      onFocus={() => setRecording(true)}
      onBlur={() => setRecording(false)}
      onKeyDown={(e) => {
        // Nothing a recorded key would do by default (Tab moving on included).
        e.preventDefault();
        const step = recordKey(e.nativeEvent);
        if (step.kind === "ignore") return;
        if (step.kind === "set") onChange(step.value);
        ref.current?.blur();
      }}
    />
  );
}
