import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { IconCopy, IconStar } from "./icons";
import { Avatar, avatarColor, currentNotices, formatBytes, initials, Modal, showToast, showWorking, Toasts } from "./kit";

describe("formatBytes", () => {
  it.each([
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 300000, "5.3 MB"],
  ])("%d", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("Avatar", () => {
  it("shows initials and falls back to ?", () => {
    expect(initials("big cat energy")).toBe("BC");
    expect(initials("   ")).toBe("?");
    expect(initials("ada")).toBe("A");
  });

  it("colours by id when given, else by name", () => {
    expect(avatarColor("Sam", "a")).toBe(avatarColor("Other", "a"));
    // "a" is 97 → 97 % 6 = 1, "b" 98 → 2
    expect(avatarColor("Sam", "a")).toBe("#b8dcff");
    expect(avatarColor("Sam", "b")).toBe("#ffc2d1");
    // a character outside the basic plane counts once, with its first unit:
    // 😂 is d83d de02; 55357 % 6 = 1, where both units would give 3
    expect(avatarColor("😂")).toBe("#b8dcff");
  });

  it("renders at the given size with the name as tooltip", () => {
    render(<Avatar name="big cat" size={20} />);
    const el = screen.getByTitle("big cat");
    expect(el.textContent).toBe("BC");
    expect(el.style.width).toBe("20px");
  });
});

describe("notices", () => {
  afterEach(() => vi.useRealTimers());

  it("keeps the three newest and times each out", async () => {
    vi.useFakeTimers();
    render(<Toasts />);
    act(() => {
      showToast("one");
      showToast("two", { tone: "error" });
      showToast("three", { ms: 12000 });
      showToast("four");
    });
    expect(currentNotices().map((n) => n.text)).toEqual(["two", "three", "four"]);
    expect(screen.queryByText("one")).toBeNull();
    expect(screen.getByText("two").className).toBe("toast error");
    act(() => void vi.advanceTimersByTime(2600));
    expect(currentNotices().map((n) => n.text)).toEqual(["two", "three"]);
    act(() => void vi.advanceTimersByTime(6000 - 2600));
    expect(currentNotices().map((n) => n.text)).toEqual(["three"]);
    act(() => void vi.advanceTimersByTime(12000 - 6000));
    expect(currentNotices()).toEqual([]);
  });

  it("shows work that takes long while it runs, with its progress, and nothing for quick work", () => {
    vi.useFakeTimers();
    render(<Toasts />);
    const quick = showWorking("Saving…");
    act(() => void vi.advanceTimersByTime(200));
    act(() => quick.end());
    act(() => void vi.advanceTimersByTime(1000));
    expect(currentNotices()).toEqual([]);

    const slow = showWorking("Saving…");
    act(() => slow.progress(0.1));
    act(() => void vi.advanceTimersByTime(300));
    const bar = () => screen.getByRole("progressbar");
    expect(screen.getByText("Saving…").className).toBe("toast");
    expect(bar().getAttribute("aria-valuenow")).toBe("10");
    act(() => slow.progress(0.456));
    expect(bar().getAttribute("aria-valuenow")).toBe("46");
    expect((bar().firstChild as HTMLElement).style.width).toBe("46%");
    // It stays as long as the work runs, past an ordinary notice's time.
    act(() => void vi.advanceTimersByTime(60000));
    expect(currentNotices().map((n) => n.text)).toEqual(["Saving…"]);
    act(() => {
      slow.end();
      showToast("Saved");
    });
    expect(currentNotices().map((n) => n.text)).toEqual(["Saved"]);
    act(() => void vi.advanceTimersByTime(2600));
  });
});

describe("Modal", () => {
  it("closes on Escape before any other key handler, and on a press on the scrim only", () => {
    const onClose = vi.fn();
    const other = vi.fn();
    window.addEventListener("keydown", other);
    render(<Modal title="T" onClose={onClose}><p>body</p></Modal>);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(other).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText("body"));
    fireEvent.mouseUp(document.querySelector(".scrim")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.querySelector(".scrim")!);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByLabelText("Close"));
    expect(onClose).toHaveBeenCalledTimes(3);
    window.removeEventListener("keydown", other);
    expect(screen.getByRole("dialog").getAttribute("aria-modal")).toBe("true");
  });
});

describe("icons", () => {
  it("fills only fillable icons", () => {
    const { container } = render(<><IconStar filled /><IconCopy filled /></>);
    const [star, copy] = Array.from(container.querySelectorAll("svg"));
    expect(star.getAttribute("fill")).toBe("currentColor");
    expect(copy.getAttribute("fill")).toBe("none");
    expect(star.getAttribute("width")).toBe("18");
  });
});
