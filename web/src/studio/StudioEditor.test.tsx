import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetProject, keptProjects } from "./autosave";
import { HELD_DROP_TYPE } from "../bridge/ingest";
import { currentNotices, showToast } from "../ui/kit";
import { fakeBridge, meme, type Handler } from "../test/bridge";
import type { StudioDoc } from "./model/document";
import type { ImageLayer } from "./model/image";
import { emptyPanel, newStudioDoc, shapeLayer, textLayer } from "./model/make";
import { StudioEditor } from "./StudioEditor";
import { StudioHome, StudioView } from "./StudioView";

// The media's own sizes, as loading them would find: jsdom loads no media.
const media = vi.hoisted(() => ({ sizes: new Map<string, { w: number; h: number }>(), decoded: new Set<() => void>() }));
vi.mock("./media", async (actual) => {
  const mod = await actual<typeof import("./media")>();
  return {
    ...mod,
    naturalSize: (layer: ImageLayer) => media.sizes.get(layer.path ?? "") ?? mod.naturalSize(layer),
    onDecoded: (listener: () => void) => {
      media.decoded.add(listener);
      const off = mod.onDecoded(listener);
      return () => {
        media.decoded.delete(listener);
        off();
      };
    },
  };
});

// An editor closed by a test stores once more, later, through whatever bridge the next
// test has: what it keeps is let go here, so no test finds another's project on the home.
afterEach(async () => {
  cleanup();
  await Promise.all(keptProjects().map((d) => forgetProject(d.id)));
});

beforeEach(() => {
  // jsdom has no 2D canvas; the screens paint nothing there.
  HTMLCanvasElement.prototype.getContext = (() => null) as unknown as HTMLCanvasElement["getContext"];
});

function docWith(make: (d: StudioDoc) => StudioDoc["layers"]): StudioDoc {
  const d = newStudioDoc(1000, 1000);
  return { ...d, layers: make(d) };
}

const rows = () => screen.queryAllByTestId("layer-row").map((r) => r.querySelector(".layer-label")?.textContent ?? "");

function editor(doc: StudioDoc, memes = [meme({ title: "Cat" })], extra: Record<string, Handler> = {}) {
  const bridge = fakeBridge({
    save_project: () => null,
    ingest_bytes: () => meme({ title: "Dropped" }),
    ingest_clipboard: () => [meme({ title: "Pasted" })],
    ...extra,
  });
  const view = render(<StudioEditor initial={doc} memes={memes} binders={[]} onExit={() => {}} />);
  return { bridge, view };
}

describe("the editor's keys", () => {
  it("Ctrl+D in the name field duplicates; Delete there edits the name only", () => {
    editor(docWith((d) => [textLayer(d, "plain", "Hi")]));
    fireEvent.click(screen.getByText("Hi"));
    const name = screen.getByLabelText("Name");
    fireEvent.keyDown(name, { key: "d", ctrlKey: true });
    expect(rows()).toEqual(["Hi", "Hi"]);
    fireEvent.keyDown(name, { key: "Delete" });
    expect(rows()).toHaveLength(2);
    fireEvent.keyDown(document.body, { key: "Delete" });
    expect(rows()).toHaveLength(1);
  });

  it("typing a tool key in the words field leaves the tool alone", () => {
    editor(docWith((d) => [textLayer(d, "plain", "Hi")]));
    fireEvent.click(screen.getByText("Hi"));
    fireEvent.keyDown(screen.getByPlaceholderText("Type something"), { key: "b" });
    expect(screen.getByTitle("Move (V)").getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(document.body, { key: "b" });
    expect(screen.getByTitle("Brush (B)").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText(/Draws on the selected drawing layer/)).toBeTruthy();
  });

  it("undoes with Ctrl+Z outside a field, never inside one", () => {
    editor(docWith((d) => [textLayer(d, "plain", "Hi")]));
    fireEvent.click(screen.getByText("Hi"));
    fireEvent.keyDown(document.body, { key: "ArrowRight", shiftKey: true });
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", false);
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "z", ctrlKey: true });
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", false);
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", true);
  });
});

describe("keys pressed before the page repaints", () => {
  const quickly = (...presses: KeyboardEventInit[]) =>
    act(() => {
      for (const p of presses) document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...p }));
    });

  it("build on each other: the brush size and the selection are the latest ones", () => {
    editor(docWith((d) => [{ ...shapeLayer(d, "rect"), name: "Box" }]));
    fireEvent.click(screen.getByText("Box"));
    quickly({ key: "d", ctrlKey: true }, { key: "d", ctrlKey: true });
    expect(rows()).toEqual(["Box copy copy", "Box copy", "Box"]);
    fireEvent.keyDown(document.body, { key: "b" });
    quickly({ key: "]" }, { key: "]" });
    const size = screen.getByText("Size").parentElement!;
    expect(size.querySelector(".value")?.textContent).toBe("29");
  });
});

describe("the undo button", () => {
  const undoButton = () => screen.getByTitle("Undo (Ctrl Z)");
  const key = (key: string, ctrlKey = false) => fireEvent.keyDown(document.body, { key, ctrlKey });

  it.each([
    ["Ctrl+] on the top layer", "]", "Top"],
    ["Ctrl+[ on the bottom layer", "[", "Bottom"],
  ])("stays disabled after %s, which moves nothing", (_, k, name) => {
    editor(docWith((d) => [{ ...shapeLayer(d, "rect"), name: "Bottom" }, { ...shapeLayer(d, "ellipse"), name: "Top" }]));
    fireEvent.click(screen.getByText(name));
    key(k, true);
    expect(rows()).toEqual(["Top", "Bottom"]);
    expect(undoButton()).toHaveProperty("disabled", true);
  });
});

describe("the name field", () => {
  it("follows the typing and makes one step on leaving, none when unchanged", () => {
    editor(docWith((d) => [textLayer(d, "plain", "Hi")]));
    const name = screen.getByLabelText("Name") as HTMLInputElement;
    fireEvent.focus(name);
    fireEvent.blur(name);
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", true);
    fireEvent.focus(name);
    fireEvent.change(name, { target: { value: "New name" } });
    expect(screen.getByText("Saving…")).toBeTruthy();
    fireEvent.blur(name);
    expect(name.value).toBe("New name");
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", false);
  });
});

describe("placing and pasting", () => {
  it("a pick for “Replace…” replaces that picture even with another layer selected", () => {
    editor(
      docWith((d) => [
        { ...emptyPanel({ x: 0, y: 0, w: 500, h: 500 }, "Left"), path: "/x.png", memeId: "old" },
        textLayer(d, "plain", "Hi"),
      ]),
    );
    fireEvent.click(screen.getByText("Left"));
    fireEvent.click(screen.getByRole("button", { name: "Replace…" }));
    expect(screen.getByText("Pick a picture")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByPlaceholderText("Search memes"));
    fireEvent.click(screen.getByText("Hi"));
    fireEvent.click(screen.getByTitle("Cat — click to add, or drag onto the page"));
    expect(rows()).toEqual(["Hi", "Cat"]);
    expect(screen.getByText("Your binder")).toBeTruthy();
  });

  it("a library click fills the selected empty panel, else adds a layer", () => {
    editor(docWith(() => [emptyPanel({ x: 0, y: 0, w: 500, h: 500 }, "Top")]));
    expect(rows()).toEqual(["Top (empty)"]);
    fireEvent.click(screen.getByText("Top (empty)"));
    fireEvent.click(screen.getByTitle("Cat — click to add, or drag onto the page"));
    expect(rows()).toEqual(["Cat"]);
    fireEvent.click(screen.getByTitle("Cat — click to add, or drag onto the page"));
    expect(rows()).toEqual(["Cat", "Cat"]);
  });

  it("a pasted file goes into the library and onto the page; without files the clipboard is asked", async () => {
    const { bridge } = editor(docWith(() => []));
    const file = new File([new Uint8Array([1, 2, 3])], "x.png", { type: "image/png" });
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { files: [file] } });
    await act(async () => {
      document.body.dispatchEvent(paste);
    });
    await vi.waitFor(() => expect(rows()).toEqual(["Dropped"]));
    expect(paste.defaultPrevented).toBe(true);
    expect(bridge.named("ingest_bytes")[0].headers["x-name"]).toBe("x.png");
    const empty = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(empty, "clipboardData", { value: { files: [] } });
    await act(async () => {
      document.body.dispatchEvent(empty);
    });
    await vi.waitFor(() => expect(rows()).toEqual(["Pasted", "Dropped"]));
  });

  it.each([
    ["the name field", () => screen.getByLabelText("Name")],
    ["a select", () => document.body.appendChild(document.createElement("select"))],
    [
      "an editable element",
      () => {
        const box = document.body.appendChild(document.createElement("div"));
        box.setAttribute("contenteditable", "true");
        return box;
      },
    ],
  ])("a paste into %s is the field's own", (_what, field) => {
    const { bridge } = editor(docWith(() => []));
    const target = field();
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { files: [] } });
    target.dispatchEvent(paste);
    expect(paste.defaultPrevented).toBe(false);
    expect(bridge.named("ingest_clipboard")).toHaveLength(0);
    if (target !== screen.queryByLabelText("Name")) target.remove();
  });
});

describe("a meme placed before its size is known", () => {
  it("takes its media's size once that has loaded, with no undo step of its own", async () => {
    const clip = meme({ title: "Clip", kind: "video", mime: "video/webm", path: "/data/media/clip.webm", width: null, height: null });
    const { bridge } = editor(docWith(() => []), [clip]);
    const stored = async () => {
      const before = bridge.named("save_project").length;
      fireEvent.keyDown(document.body, { key: "s", ctrlKey: true });
      await vi.waitFor(() => expect(bridge.named("save_project")).toHaveLength(before + 1));
      const doc = JSON.parse(String(bridge.named("save_project")[before].args?.doc)) as StudioDoc;
      return doc.layers.map((l) => (l.kind === "image" ? [l.w, l.h, l.t.scaleX] : l.kind));
    };
    fireEvent.click(screen.getByTitle("Clip — click to add, or drag onto the page"));
    expect(await stored()).toEqual([[512, 512, 1]]);
    media.sizes.set(clip.path, { w: 640, h: 360 });
    act(() => media.decoded.forEach((tell) => tell()));
    expect(await stored()).toEqual([[640, 360, 1]]);
    // One step, the placing: undone, the picture goes; redone, it comes back at its own size.
    fireEvent.click(screen.getByTitle("Undo (Ctrl Z)"));
    expect(rows()).toEqual([]);
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByTitle("Redo (Ctrl Shift Z)"));
    expect(await stored()).toEqual([[640, 360, 1]]);
  });
});

describe("drops on the canvas", () => {
  // What another program dropped, as the shell hands it to the page.
  const heldDrop = (files: string[], folders: number) => {
    const data: Record<string, string> = {
      [HELD_DROP_TYPE]: JSON.stringify({ id: files.length ? "d1" : "", files: files.map((name) => ({ name, size: 1 })), folders }),
    };
    return { files: [], types: Object.keys(data), getData: (t: string) => data[t] ?? "" };
  };
  const lastNotice = () => currentNotices().at(-1);

  it.each([
    ["a folder alone", [], 1, [], { text: "Folders can't be dropped — drop the files inside.", tone: "error" }],
    ["files with a folder", ["a.png"], 1, ["a.png"], { text: "Saved — the folder was skipped." }],
    ["nothing to save and no folder", [], 0, [], { text: "Drop a picture, GIF, video or a link to one.", tone: "error" }],
    ["a file that can't be read beside one that can", ["a.png", "bad.txt"], 0, ["a.png"], { text: "Saved — 1 couldn't be read.", tone: "error" }],
    ["files that can't be read", ["bad.txt", "bad.txt"], 0, [], { text: "None of the 2 files could be read.", tone: "error" }],
  ])("says what the grid says of %s", async (_n, files, folders, placed, notice) => {
    const { bridge } = editor(docWith(() => []), [], {
      "plugin:drop|ingest": (c) => {
        const name = files[(c.args as { index: number }).index];
        if (name === "bad.txt") throw "That isn't an image, GIF or video Quiplocker can read.";
        return meme({ title: name });
      },
    });
    act(() => showToast("before"));
    fireEvent.drop(document.querySelector(".studio-viewport")!, { dataTransfer: heldDrop(files, folders) });
    await vi.waitFor(() => expect(lastNotice()).toMatchObject(notice));
    expect(rows()).toEqual(placed);
    expect(bridge.named("plugin:drop|ingest")).toHaveLength(files.length);
  });

  it("says nothing when every dropped file is saved and placed", async () => {
    editor(docWith(() => []), [], { "plugin:drop|ingest": () => meme({ title: "a.png" }) });
    act(() => showToast("before"));
    fireEvent.drop(document.querySelector(".studio-viewport")!, { dataTransfer: heldDrop(["a.png"], 0) });
    await vi.waitFor(() => expect(rows()).toEqual(["a.png"]));
    expect(lastNotice()?.text).toBe("before");
  });
});

describe("layers panel", () => {
  const abc = () =>
    docWith((d) => ["A", "B", "C"].map((n) => ({ ...shapeLayer(d, "rect"), name: n })));

  it.each([
    ["C", "A", ["B", "A", "C"]],
    ["A", "C", ["A", "C", "B"]],
    ["B", "B", ["C", "B", "A"]],
  ])("dropping %s on the row of %s shows %j", (from, onto, expected) => {
    editor(abc());
    const row = (n: string) => screen.getAllByTestId("layer-row").find((r) => r.textContent?.includes(n))!;
    const data = { setData: () => {}, getData: () => "" };
    fireEvent.dragStart(row(from), { dataTransfer: data });
    fireEvent.dragOver(row(onto), { dataTransfer: data });
    fireEvent.drop(row(onto), { dataTransfer: data });
    expect(rows()).toEqual(expected);
  });

  it("takes no drop it did not start", () => {
    editor(abc());
    const row = screen.getAllByTestId("layer-row")[0];
    const over = fireEvent.dragOver(row, { dataTransfer: { getData: () => "" } });
    expect(over).toBe(true);
  });

  it("renames on double-click; blanks keep the old name; a text row keeps its words", () => {
    editor(docWith((d) => [{ ...shapeLayer(d, "rect"), name: "Box" }, textLayer(d, "plain", "Words")]));
    fireEvent.doubleClick(screen.getByText("Box"));
    const field = document.querySelector("input.rename") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.blur(field);
    expect(rows()).toEqual(["Words", "Box"]);
    fireEvent.doubleClick(screen.getByText("Box"));
    const again = document.querySelector("input.rename") as HTMLInputElement;
    fireEvent.change(again, { target: { value: "  Red box " } });
    fireEvent.keyDown(again, { key: "Enter" });
    fireEvent.blur(again);
    expect(rows()).toEqual(["Words", "Red box"]);
    fireEvent.doubleClick(screen.getByText("Words"));
    const text = document.querySelector("input.rename") as HTMLInputElement;
    expect(text.value).toBe("Words");
    fireEvent.change(text, { target: { value: "Named" } });
    fireEvent.blur(text);
    expect(rows()).toEqual(["Words", "Red box"]);
  });

  it("the eye hides a layer without selecting it", () => {
    editor(abc());
    fireEvent.click(within(screen.getAllByTestId("layer-row")[0]).getByTitle("Hide"));
    expect(within(screen.getAllByTestId("layer-row")[0]).getByTitle("Show")).toBeTruthy();
    expect(screen.getByText("Page")).toBeTruthy();
  });
});

describe("properties panel", () => {
  it("a slider let go outside the panel makes one undo step", () => {
    editor(docWith((d) => [{ ...shapeLayer(d, "rect"), name: "Box" }]));
    fireEvent.click(screen.getByText("Box"));
    const opacity = screen.getByText("Opacity").parentElement!.querySelector("input")!;
    fireEvent.change(opacity, { target: { value: "0.7" } });
    fireEvent.change(opacity, { target: { value: "0.4" } });
    fireEvent.pointerUp(window);
    fireEvent.change(opacity, { target: { value: "0.2" } });
    fireEvent.keyUp(window, { key: "ArrowLeft" });
    fireEvent.click(screen.getByTitle("Undo (Ctrl Z)"));
    expect(screen.getByText("Opacity").parentElement!.querySelector(".value")!.textContent).toBe("40");
    fireEvent.click(screen.getByTitle("Undo (Ctrl Z)"));
    expect(screen.getByText("Opacity").parentElement!.querySelector(".value")!.textContent).toBe("100");
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", true);
  });

  it("the window losing the focus ends a slider's gesture", () => {
    editor(docWith((d) => [{ ...shapeLayer(d, "rect"), name: "Box" }]));
    fireEvent.click(screen.getByText("Box"));
    const opacity = screen.getByText("Opacity").parentElement!.querySelector("input")!;
    fireEvent.change(opacity, { target: { value: "0.5" } });
    fireEvent.blur(window);
    expect(screen.getByTitle("Undo (Ctrl Z)")).toHaveProperty("disabled", false);
  });

  it("style and effect chips", () => {
    editor(docWith((d) => [textLayer(d, "classic", "Hi")]));
    fireEvent.click(screen.getByText("Hi"));
    const shadow = screen.getByRole("button", { name: "Drop shadow" });
    fireEvent.click(shadow);
    expect(shadow.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Speech bubble" }));
    expect(screen.getByRole("button", { name: "Speech bubble" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Drop shadow" }).getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByRole("button", { name: "Remove tail" })).toBeTruthy();
    expect((screen.getByDisplayValue("Rounded") as HTMLSelectElement).value).toBe("rounded");
  });

  it("resizes the page by chips and clamped number fields", () => {
    editor(docWith(() => []));
    fireEvent.click(screen.getByRole("button", { name: "Wide" }));
    expect((screen.getByLabelText("Width") as HTMLInputElement).value).toBe("1200");
    expect(screen.getByRole("button", { name: "Wide" }).getAttribute("aria-pressed")).toBe("true");
    const width = screen.getByLabelText("Width") as HTMLInputElement;
    fireEvent.change(width, { target: { value: "5" } });
    fireEvent.blur(width);
    expect(width.value).toBe("16");
    fireEvent.change(width, { target: { value: "9000" } });
    fireEvent.blur(width);
    expect(width.value).toBe("4096");
    fireEvent.click(screen.getByTitle("Undo (Ctrl Z)"));
    expect(width.value).toBe("16");
  });

  it("the tool options follow the tool", () => {
    editor(docWith(() => []));
    fireEvent.click(screen.getByTitle("Eraser (E)"));
    const bar = document.querySelector(".tool-options") as HTMLElement;
    expect(within(bar).getByText("Size")).toBeTruthy();
    expect(within(bar).queryByText("Opacity")).toBeNull();
    expect(within(bar).getByText("Rubs out drawings, and pixels of the selected picture.")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Hand (H)"));
    expect(document.querySelector(".tool-options")).toBeNull();
  });
});

describe("canvas zoom", () => {
  it("fits the page and stops zooming in at 800 %", () => {
    editor(docWith(() => []));
    // The viewport counts as 800 × 600 until measured: (600 − 80) / 1000.
    expect(screen.getByTitle("Actual size (Ctrl 1)").textContent).toBe("52%");
    for (let i = 0; i < 20; i++) fireEvent.click(screen.getByTitle("Zoom in (Ctrl +)"));
    expect(screen.getByTitle("Actual size (Ctrl 1)").textContent).toBe("800%");
    fireEvent.keyDown(document.body, { key: "0", ctrlKey: true });
    expect(screen.getByTitle("Actual size (Ctrl 1)").textContent).toBe("52%");
  });
});

describe("home", () => {
  it("a document handed in opens in the editor even while the home is shown", async () => {
    fakeBridge({ list_projects: () => [], save_project: () => null });
    const opened = vi.fn();
    const { rerender } = render(<StudioView memes={[]} binders={[]} open={null} onOpened={opened} />);
    expect(screen.getByText("Start fresh")).toBeTruthy();
    const doc = docWith((d) => [textLayer(d, "plain", "Handed in")]);
    rerender(<StudioView memes={[]} binders={[]} open={doc} onOpened={opened} />);
    await screen.findByText("Handed in");
    expect(opened).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByTitle("Back to projects"));
    await screen.findByText("Start fresh");
  });

  it("an empty library offers no collage; a search with no match still does", () => {
    fakeBridge({ list_projects: () => [] });
    const open = vi.fn();
    const { rerender } = render(<StudioHome memes={[]} onOpen={open} />);
    expect(screen.getByText("Save some memes to your binder and they’ll show up here.")).toBeTruthy();
    expect(screen.queryByText("Collage these")).toBeNull();
    rerender(<StudioHome memes={[meme({ title: "Cat" })]} onOpen={open} />);
    fireEvent.change(screen.getByPlaceholderText("Find a meme"), { target: { value: "zzzz" } });
    expect(screen.getByText("Nothing matches.")).toBeTruthy();
    fireEvent.click(screen.getByText("Collage these"));
    expect(open.mock.calls[0][0]).toMatchObject({ name: "Collage", width: 1080, layers: [] });
  });

  it("asks before deleting; Cancel keeps the project, OK removes its card", async () => {
    const bridge = fakeBridge({
      list_projects: () => [{ id: "p1", name: "Mine", thumb: "javascript:alert(1)", createdAt: 1, updatedAt: Date.now() }],
      delete_project: () => null,
    });
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    render(<StudioHome memes={[]} onOpen={() => {}} />);
    await screen.findByText("Mine");
    expect(document.querySelector(".project-thumb img")).toBeNull();
    fireEvent.click(screen.getByTitle("Delete project"));
    expect(confirm).toHaveBeenCalledWith("Delete the project “Mine”? Memes you saved from it stay in your binder.");
    expect(bridge.named("delete_project")).toHaveLength(0);
    fireEvent.click(screen.getByTitle("Delete project"));
    await vi.waitFor(() => expect(screen.queryByText("Mine")).toBeNull());
    expect(bridge.named("delete_project")[0].args).toEqual({ id: "p1" });
  });

  it("an unreadable project stays on the home with a notice", async () => {
    fakeBridge({
      list_projects: () => [{ id: "p1", name: "Old", thumb: null, createdAt: 1, updatedAt: 1 }],
      get_project: () => JSON.stringify({ version: 2, layers: [] }),
    });
    const open = vi.fn();
    render(<StudioHome memes={[]} onOpen={open} />);
    fireEvent.click(await screen.findByText("Old"));
    await vi.waitFor(() =>
      expect(currentNotices().map((n) => n.text)).toContain("That project couldn't be read."),
    );
    expect(open).not.toHaveBeenCalled();
  });
});
