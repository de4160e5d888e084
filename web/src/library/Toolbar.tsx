import type { RefObject } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconPicker, IconPlus, IconSearch } from "../ui/icons";
import { showToast } from "../ui/kit";

export interface ToolbarProps {
  searchRef: RefObject<HTMLInputElement | null>;
  query: string;
  onQuery: (query: string) => void;
  gridSize: number;
  onGridSize: (size: number) => void;
  onAdd: () => void;
}

/** The search, Add, the picker and the card size. */
export function Toolbar(props: ToolbarProps) {
  return (
    <div className="toolbar">
      <label className="search">
        <IconSearch />
        <input
          ref={props.searchRef}
          className="input"
          value={props.query}
          placeholder="Search names, tags, people…  try #monday gif"
          onChange={(e) => props.onQuery(e.target.value)}
        />
      </label>
      <button type="button" className="btn" onClick={props.onAdd}>
        <IconPlus /> <span className="label">Add</span>
      </button>
      <button
        type="button"
        className="btn secondary"
        title="Open the picker — what the trigger opens in other apps"
        onClick={() => backend.openPicker().catch((e) => showToast(errorText(e), { tone: "error" }))}
      >
        <IconPicker /> <span className="label">Picker</span>
      </button>
      <input
        type="range"
        min={120}
        max={280}
        step={1}
        title="Card size"
        value={Math.min(280, Math.max(120, props.gridSize))}
        onChange={(e) => props.onGridSize(Number(e.target.value))}
      />
    </div>
  );
}
