import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../bridge/types";
import { KEY_GRACE } from "../ui/keysSettled";
import { WelcomeDialog } from "./WelcomeDialog";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function welcome() {
  const onDone = vi.fn();
  render(<WelcomeDialog settings={{} as Settings} onDone={onDone} />);
  const field = screen.getByPlaceholderText("Your name") as HTMLInputElement;
  const button = screen.getByRole("button", { name: "Let’s go" });
  const type = (value: string) => {
    fireEvent.keyDown(field, { key: value.at(-1) });
    fireEvent.change(field, { target: { value } });
  };
  return { onDone, field, button, type };
}

describe("WelcomeDialog", () => {
  it("takes the name with a key that reaches the page after the click on Let’s go", () => {
    const { onDone, field, button, type } = welcome();
    type("G");
    type("Gi");
    field.focus();
    const focusMoved = fireEvent.mouseDown(button);
    fireEvent.click(button);
    act(() => vi.advanceTimersByTime(KEY_GRACE / 4));
    type("Gil");
    act(() => vi.advanceTimersByTime(KEY_GRACE - 1));
    expect(onDone).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onDone).toHaveBeenCalledWith("Gil");
    // The press kept the focus in the field, where the late key lands.
    expect(focusMoved).toBe(false);
  });

  it("takes the trimmed name once for a double click, and an empty one too", () => {
    const { onDone, button, type } = welcome();
    type("  Ada ");
    fireEvent.click(button);
    fireEvent.click(button);
    act(() => vi.advanceTimersByTime(KEY_GRACE));
    expect(onDone.mock.calls).toEqual([["Ada"]]);
    cleanup();
    const empty = welcome();
    fireEvent.click(empty.button);
    act(() => vi.advanceTimersByTime(KEY_GRACE));
    expect(empty.onDone.mock.calls).toEqual([[""]]);
  });
});
