// A page loaded again after the one before it stopped: the main window goes back to
// the Studio's project as last saved. One page load per file: the place is read once.
import { render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { deliverEvent, REOPENED, REOPENED_NOTICE, whenReopened } from "../bridge/shell";
import { currentNotices, showToast } from "../ui/kit";
import { boot, fakeBridge } from "../test/bridge";
import { newStudioDoc, textLayer } from "../studio/model/make";
import { MainWindow } from "./MainWindow";

afterEach(() => vi.unstubAllGlobals());

it("opens the Studio on the project the page before had open, told so before its views were drawn", async () => {
  HTMLCanvasElement.prototype.getContext = (() => null) as unknown as HTMLCanvasElement["getContext"];
  const d = newStudioDoc(1000, 1000);
  const doc = { ...d, name: "Birthday card", layers: [textLayer(d, "plain", "Happy")] };
  sessionStorage.setItem("quiplocker.studio", doc.id);
  const bridge = fakeBridge({
    bootstrap: () => boot({ settings: { onboarded: true } }),
    get_project: () => JSON.stringify(doc),
    list_projects: () => [],
    "plugin:event|listen": () => 1,
  });
  // As the page starts: the notice is asked for first, and the shell may answer
  // before the main window is drawn.
  whenReopened(() => showToast(REOPENED_NOTICE));
  await vi.waitFor(() => expect(bridge.named("plugin:event|listen").map((c) => c.args?.event)).toContain(REOPENED));
  deliverEvent(REOPENED, null);
  render(
    <StrictMode>
      <MainWindow />
    </StrictMode>,
  );
  expect(currentNotices().map((n) => n.text)).toContain(REOPENED_NOTICE);
  await vi.waitFor(() => expect(document.querySelector<HTMLInputElement>(".doc-name")?.value).toBe("Birthday card"), {
    timeout: 8000,
  });
  expect(screen.getAllByText("Happy").length).toBeGreaterThan(0);
  // (Strict mode runs the effect twice.)
  expect(new Set(bridge.named("get_project").map((c) => c.args?.id))).toEqual(new Set([doc.id]));
  // The reopened editor keeps the place for the page after this one.
  expect(sessionStorage.getItem("quiplocker.studio")).toBe(doc.id);
});
