import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentNotices } from "../ui/kit";
import { fakeBridge } from "../test/bridge";
import { newStudioDoc, textLayer } from "./model/make";
import {
  EXPORT_DISK_FAILING,
  EXPORT_DISK_FULL,
  EXPORT_LIBRARY_BUSY,
  EXPORT_LIBRARY_DAMAGED,
  EXPORT_NO_WRITING,
  exportFailureText,
} from "./storeFailure";
import { UndrawnPictures, undrawnNotice } from "./export";
import { useExportRun } from "./useExportRun";

// jsdom paints nothing: the export hands over a rendered file as the engine would.
const exportStudioDoc = vi.fn(async () => ({ blob: new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" }), animated: false, ext: "png" }));
vi.mock("./export", async (original) => ({ ...(await original<typeof import("./export")>()), exportStudioDoc: () => exportStudioDoc() }));

afterEach(cleanup);

describe("a failed export", () => {
  it.each([
    ["No space left on device", EXPORT_DISK_FULL],
    ["database or disk is full", EXPORT_DISK_FULL],
    ["Permission denied", EXPORT_NO_WRITING],
    ["attempt to write a readonly database", EXPORT_NO_WRITING],
    ["database is locked", EXPORT_LIBRARY_BUSY],
    ["database disk image is malformed", EXPORT_LIBRARY_DAMAGED],
    [new Error("Input/output error"), EXPORT_DISK_FAILING],
    // The program's own texts are written for the user already.
    ["Couldn't write to the clipboard", "Couldn't write to the clipboard"],
  ])("for %s says: %s", (failure, text) => expect(exportFailureText(failure)).toBe(text));

  it("on a full disk, “Save to my binder” says so in plain words, not in the system's", async () => {
    const bridge = fakeBridge({
      ingest_bytes: () => {
        throw "No space left on device";
      },
    });
    const d = newStudioDoc(800, 600);
    const doc = { ...d, layers: [textLayer(d, "plain", "Hi")] };
    const { result } = renderHook(() => useExportRun({ current: doc }, { current: { memes: [], binders: [] } }));
    await act(() => result.current.run("binder"));
    expect(bridge.named("ingest_bytes")).toHaveLength(1);
    const last = currentNotices().at(-1);
    expect(last).toMatchObject({ text: EXPORT_DISK_FULL, tone: "error" });
    expect(currentNotices().some((n) => n.text.includes("No space left"))).toBe(false);
    expect(result.current.exporting).toBeNull();
  });

  it("names a picture it can't draw in its own words, whatever they are, and saves nothing", async () => {
    const bridge = fakeBridge({});
    const notice = undrawnNotice([{ name: "busy disk full of cats" }]);
    exportStudioDoc.mockRejectedValueOnce(new UndrawnPictures(notice));
    const d = newStudioDoc(800, 600);
    const { result } = renderHook(() => useExportRun({ current: { ...d, layers: [textLayer(d, "plain", "Hi")] } }, { current: { memes: [], binders: [] } }));
    await act(() => result.current.run("binder"));
    expect(currentNotices().at(-1)).toMatchObject({ text: notice, tone: "error" });
    expect(bridge.named("ingest_bytes")).toHaveLength(0);
  });
});
