// The editor's stores as the page makes them: quitting (also for "Update and restart"),
// a full disk, and leaving with work that is not stored.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerQuitRequests, deliverEvent, QUIT_REQUESTED } from "../bridge/shell";
import { shellUpdaterOps, Updater } from "../bridge/updater";
import { fakeBridge } from "../test/bridge";
import type { Call } from "../test/bridge";
import { currentNotices } from "../ui/kit";
import { keptProjects, RETRY_FIRST } from "./autosave";
import type { StudioDoc } from "./model/document";
import { newStudioDoc, textLayer } from "./model/make";
import { DISK_FULL, KEPT } from "./storeFailure";
import { StudioEditor } from "./StudioEditor";
import { StudioView } from "./StudioView";

// The thumbnail of a page with a video still being read: it does not come.
const thumbnails = vi.hoisted(() => ({ hang: false }));
vi.mock("./export", async (actual) => {
  const mod = await actual<typeof import("./export")>();
  return {
    ...mod,
    projectThumbnail: (doc: StudioDoc) =>
      thumbnails.hang ? new Promise<string>(() => {}) : Promise.resolve(`data:image/webp;base64,${doc.layers.length}`),
  };
});

beforeEach(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as unknown as HTMLCanvasElement["getContext"];
  thumbnails.hang = false;
});
// The editors close, and their last stores end, before the next test: the stores of the
// page outlive their editors while they hold work, and every one of them answers a quit.
afterEach(async () => {
  thumbnails.hang = false;
  cleanup();
  if (vi.isFakeTimers()) await act(() => vi.runAllTimersAsync());
  vi.useRealTimers();
});

function docWithText(words: string): StudioDoc {
  const d = newStudioDoc(1000, 1000);
  return { ...d, layers: [textLayer(d, "plain", words)] };
}

const storedTexts = (call: Call) =>
  (JSON.parse(String(call.args?.doc)) as StudioDoc).layers.map((l) => (l.kind === "text" ? l.text : l.kind));
const rows = () => screen.queryAllByTestId("layer-row").map((r) => r.querySelector(".layer-label")?.textContent ?? "");
const noticeTexts = () => currentNotices().map((n) => n.text);

// An edit: the first layer selected in the layers panel and duplicated with Ctrl+D.
function duplicateFirstLayer() {
  fireEvent.click(screen.getAllByTestId("layer-row")[0]);
  fireEvent.keyDown(document.body, { key: "d", ctrlKey: true });
}

describe("quitting", () => {
  // What the shell sees: the stores, and the page's answer, in order.
  function shell() {
    const order: string[] = [];
    const bridge = fakeBridge({
      "plugin:event|listen": () => 1,
      "plugin:event|emit": (c) => void order.push(String(c.args?.event)),
      save_project: (c) => void order.push(`save ${storedTexts(c).join(",")} thumb ${c.args?.thumb === null ? "none" : "yes"}`),
    });
    return { bridge, order };
  }

  it.each([
    ["its thumbnail at hand", false, ["save Hi,Hi thumb none", "save Hi,Hi thumb yes", "quiplocker://ready-to-quit"]],
    ["its thumbnail never coming", true, ["save Hi,Hi thumb none", "quiplocker://ready-to-quit"]],
  ])("the editor's store answers a quit request with the latest edit stored first, %s", async (_, hang, expected) => {
    vi.useFakeTimers();
    const { order } = shell();
    const stop = answerQuitRequests();
    render(<StudioEditor initial={docWithText("Hi")} memes={[]} binders={[]} onExit={() => {}} />);
    duplicateFirstLayer();
    expect(rows()).toEqual(["Hi", "Hi"]);
    thumbnails.hang = hang;
    deliverEvent(QUIT_REQUESTED, null);
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(order).toEqual(expected);
    stop();
  });

  it("“Update and restart” gets the same answer: the shell's restart asks the page first", async () => {
    const order: string[] = [];
    let answered!: () => void;
    const ready = new Promise<void>((r) => (answered = r));
    fakeBridge({
      "plugin:event|listen": () => 1,
      "plugin:event|emit": (c) => {
        order.push(String(c.args?.event));
        answered();
      },
      save_project: (c) => void order.push(`save ${storedTexts(c).join(",")}`),
      "plugin:updater|check": () => ({ version: "9.0.0", body: "" }),
      "plugin:updater|download_and_install": () => null,
      // As the shell restarts: it asks the pages to get ready, waits for them, then goes.
      "plugin:process|restart": async () => {
        deliverEvent(QUIT_REQUESTED, null);
        await ready;
        order.push("restart");
        return null;
      },
    });
    const stop = answerQuitRequests();
    render(<StudioEditor initial={docWithText("Hi")} memes={[]} binders={[]} onExit={() => {}} />);
    duplicateFirstLayer();
    const updater = new Updater(shellUpdaterOps);
    await updater.checkNow();
    await act(() => updater.install());
    // The document, then its thumbnail, then the answer: only then does the program restart.
    expect(order).toEqual([
      "save Hi,Hi",
      "save Hi,Hi",
      "quiplocker://ready-to-quit",
      "restart",
    ]);
    stop();
  });
});

describe("a full disk", () => {
  it("a store that failed is tried again by itself and says what to do, once", async () => {
    vi.useFakeTimers();
    let full = true;
    const saves: string[][] = [];
    fakeBridge({
      save_project: (c) => {
        saves.push(storedTexts(c));
        if (full) throw "database or disk is full";
        return null;
      },
    });
    render(<StudioEditor initial={docWithText("Hi")} memes={[]} binders={[]} onExit={() => {}} />);
    duplicateFirstLayer();
    await act(() => vi.advanceTimersByTimeAsync(1300 + RETRY_FIRST + 100));
    expect(saves).toHaveLength(2);
    expect(screen.getByText("Saving…")).toBeTruthy();
    expect(noticeTexts().filter((t) => t === DISK_FULL)).toHaveLength(1);
    expect(noticeTexts().join()).not.toContain("database or disk is full");
    full = false;
    await act(() => vi.advanceTimersByTimeAsync(2 * RETRY_FIRST));
    expect(saves).toHaveLength(3);
    expect(saves[2]).toEqual(["Hi", "Hi"]);
    expect(screen.getByText("Saved")).toBeTruthy();
  });

  it("leaving keeps the work: the home offers it, it opens with the edit, and it is stored once there is room", async () => {
    vi.useFakeTimers();
    let full = true;
    const saves: string[][] = [];
    const doc = docWithText("Hi");
    fakeBridge({
      list_projects: () => [{ id: doc.id, name: doc.name, thumb: null, createdAt: 1, updatedAt: 1 }],
      get_project: () => JSON.stringify(doc),
      save_project: (c) => {
        saves.push(storedTexts(c));
        if (full) throw "database or disk is full";
        return null;
      },
    });
    const { rerender } = render(<StudioView memes={[]} binders={[]} open={null} />);
    rerender(<StudioView memes={[]} binders={[]} open={doc} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    duplicateFirstLayer();
    fireEvent.click(screen.getByTitle("Back to projects"));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(screen.getByText("Start fresh")).toBeTruthy();
    expect(noticeTexts()).toContain(`${DISK_FULL} ${KEPT}`);
    // Opened again while the disk is full: the edit is there, not the older stored copy.
    fireEvent.click(screen.getByText(doc.name));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(rows()).toEqual(["Hi", "Hi"]);
    expect(screen.getByText("Saving…")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Back to projects"));
    await act(() => vi.advanceTimersByTimeAsync(50));
    full = false;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(saves.at(-1)).toEqual(["Hi", "Hi"]);
    expect(noticeTexts()).toContain(`“${doc.name}” is saved now.`);
    const count = saves.length;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(saves).toHaveLength(count);
  });
  it("a delete on a full disk says so and keeps the work; one that succeeds lets the work go", async () => {
    vi.useFakeTimers();
    let full = true;
    let deleted = false;
    const saves: string[][] = [];
    const doc = docWithText("Hi");
    fakeBridge({
      list_projects: () => (deleted ? [] : [{ id: doc.id, name: doc.name, thumb: null, createdAt: 1, updatedAt: 1 }]),
      get_project: () => JSON.stringify(doc),
      save_project: (c) => {
        saves.push(storedTexts(c));
        if (full) throw "database or disk is full";
        return null;
      },
      delete_project: () => {
        if (full) throw "database or disk is full";
        deleted = true;
        return null;
      },
    });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const { rerender } = render(<StudioView memes={[]} binders={[]} open={null} />);
    rerender(<StudioView memes={[]} binders={[]} open={doc} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    duplicateFirstLayer();
    fireEvent.click(screen.getByTitle("Back to projects"));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(keptProjects().map((d) => d.id)).toEqual([doc.id]);

    fireEvent.click(screen.getByTitle("Delete project"));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(noticeTexts()).toContain(`“${doc.name}” couldn't be deleted: the disk is full — free some space and try again.`);
    expect(noticeTexts().join()).not.toContain("database or disk is full");
    expect(screen.getByText(doc.name)).toBeTruthy();
    expect(keptProjects().map((d) => d.id)).toEqual([doc.id]);
    // The work is still stored once there is room.
    full = false;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(saves.at(-1)).toEqual(["Hi", "Hi"]);
    expect(keptProjects()).toEqual([]);

    // Kept again, and deleted: its work goes, and is never stored after.
    full = true;
    fireEvent.click(screen.getByText(doc.name));
    await act(() => vi.advanceTimersByTimeAsync(0));
    duplicateFirstLayer();
    fireEvent.click(screen.getByTitle("Back to projects"));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(keptProjects().map((d) => d.id)).toEqual([doc.id]);
    full = false;
    const count = saves.length;
    fireEvent.click(screen.getByTitle("Delete project"));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(keptProjects()).toEqual([]);
    expect(screen.queryByText(doc.name)).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(saves).toHaveLength(count);
  });
});
