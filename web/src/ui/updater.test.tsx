import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UpdateBar } from "./UpdateBar";
import {
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  NO_UPDATE_SOURCE,
  shellUpdaterOps,
  updateHint,
  Updater,
  useUpdater,
  type DownloadEvent,
  type UpdateInfo,
  type UpdaterOps,
} from "../bridge/updater";

afterEach(() => vi.useRealTimers());

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeOps(over: Partial<UpdaterOps> = {}): UpdaterOps & { checks: number; restarts: number } {
  const ops = {
    checks: 0,
    restarts: 0,
    hasSource: () => null,
    version: async () => "0.1.2",
    check: async (): Promise<UpdateInfo | null> => null,
    downloadAndInstall: async () => {},
    restart: async () => {
      ops.restarts++;
    },
    ...over,
  };
  const check = ops.check;
  ops.check = () => {
    ops.checks++;
    return check();
  };
  return ops;
}

const v9: UpdateInfo = { version: "9.0.0", body: "Faster.\nKinder." };

const found = async (): Promise<UpdateInfo | null> => v9;
const nothing = async (): Promise<UpdateInfo | null> => null;
const down = async (): Promise<UpdateInfo | null> => Promise.reject("no network");

describe("Updater checks", () => {
  it.each([
    ["an update, user check", false, found, { kind: "available", update: v9 }],
    ["an update, quiet check", true, found, { kind: "available", update: v9 }],
    ["nothing newer, user check", false, nothing, { kind: "current" }],
    ["nothing newer, quiet check", true, nothing, { kind: "current" }],
    ["a failure, user check", false, down, { kind: "error", message: "no network", during: "check" }],
    ["a failure, quiet check", true, down, { kind: "idle" }],
  ] as const)("%s", async (_name, quiet, check, want) => {
    const u = new Updater(fakeOps({ check }));
    await u.checkNow(quiet);
    expect(u.state).toEqual(want);
  });

  it("shows checking only for a user check, and a check under way makes the next do nothing", async () => {
    const gate = deferred<UpdateInfo | null>();
    const ops = fakeOps({ check: () => gate.promise });
    const u = new Updater(ops);
    const quiet = u.checkNow(true);
    expect(u.state).toEqual({ kind: "idle" });
    await u.checkNow(false);
    expect(u.state).toEqual({ kind: "idle" });
    expect(ops.checks).toBe(1);
    gate.resolve(null);
    await quiet;
    expect(u.state).toEqual({ kind: "current" });
    const user = u.checkNow(false);
    expect(u.state).toEqual({ kind: "checking" });
    await user;
    expect(ops.checks).toBe(2);
  });

  it("checks quietly 8 s after start and every 6 hours from the start", async () => {
    vi.useFakeTimers();
    const ops = fakeOps({ check: async () => Promise.reject("down") });
    const u = new Updater(ops);
    const stop = u.start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(ops.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(ops.checks).toBe(1);
    expect(u.state).toEqual({ kind: "idle" });
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS - FIRST_CHECK_MS);
    expect(ops.checks).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(ops.checks).toBe(2);
    expect(u.version).toBe("0.1.2");
  });

  it.each([
    ["a build with an update source, offline", down, "Quiplocker checks for updates when it starts and every few hours."],
    ["a build with an update source, up to date", nothing, "You have the latest version."],
    ["a build without an update source", async () => Promise.reject(NO_UPDATE_SOURCE), NO_UPDATE_SOURCE],
  ] as const)("the hint after the first quiet check in %s", async (_name, check, hint) => {
    vi.useFakeTimers();
    const u = new Updater(fakeOps({ check }));
    const stop = u.start();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
    expect(updateHint(u.state)).toBe(hint);
    stop();
  });

  it.each([
    ["the shell says there is no update source", false, NO_UPDATE_SOURCE],
    ["the shell says there is one", true, "Quiplocker checks for updates when it starts and every few hours."],
    ["the shell says nothing", null, "Quiplocker checks for updates when it starts and every few hours."],
  ] as const)("the hint before any check when %s", (_name, source, hint) => {
    const u = new Updater(fakeOps({ hasSource: () => source }));
    expect(updateHint(u.state)).toBe(hint);
  });

  it("reads the shell's word on the update source from the page's window", () => {
    const tell = (v: unknown) => Object.assign(window, { __quiplocker_update_source: v });
    try {
      tell(false);
      expect(shellUpdaterOps.hasSource()).toBe(false);
      tell(true);
      expect(shellUpdaterOps.hasSource()).toBe(true);
      tell("no");
      expect(shellUpdaterOps.hasSource()).toBeNull();
    } finally {
      delete window.__quiplocker_update_source;
    }
  });

  it("hides a dismissed version for good and offers a newer one again", async () => {
    let offer = v9;
    const u = new Updater(fakeOps({ check: async () => offer }));
    await u.checkNow(true);
    expect(u.showBar).toBe(true);
    u.dismiss();
    expect(u.showBar).toBe(false);
    await u.checkNow(true);
    expect(u.state.kind).toBe("available");
    expect(u.showBar).toBe(false);
    offer = { version: "9.1.0", body: "" };
    await u.checkNow(true);
    expect(u.showBar).toBe(true);
  });
});

describe("Updater install", () => {
  async function installWith(events: DownloadEvent[], fail?: string) {
    const seen: string[] = [];
    const ops = fakeOps({
      check: async () => v9,
      downloadAndInstall: async (on) => {
        for (const e of events) {
          on(e);
          seen.push(u.state.kind === "downloading" ? `${Math.round(u.state.progress * 100)}%` : u.state.kind);
        }
        if (fail) throw fail;
      },
    });
    const u = new Updater(ops);
    await u.checkNow();
    await u.install();
    return { u, ops, seen };
  }

  it("shows the share of the announced size, then installing, then restarts", async () => {
    const chunk: DownloadEvent = { event: "Progress", data: { chunkLength: 1000 } };
    const { u, ops, seen } = await installWith([
      { event: "Started", data: { contentLength: 4000 } },
      chunk,
      chunk,
      chunk,
      { event: "Finished" },
    ]);
    expect(seen).toEqual(["0%", "25%", "50%", "75%", "installing"]);
    expect(ops.restarts).toBe(1);
    expect(u.state).toEqual({ kind: "installing" });
  });

  it("shows 0 % while no size was announced", async () => {
    const chunk: DownloadEvent = { event: "Progress", data: { chunkLength: 1000 } };
    const { seen } = await installWith([{ event: "Started", data: {} }, chunk, chunk, { event: "Finished" }]);
    expect(seen).toEqual(["0%", "0%", "0%", "installing"]);
  });

  it("a refused package ends in an error with its reason and no restart", async () => {
    const { u, ops } = await installWith(
      [{ event: "Started", data: { contentLength: 10 } }, { event: "Finished" }],
      "the update was refused: signature mismatch",
    );
    expect(u.state).toEqual({ kind: "error", message: "the update was refused: signature mismatch", during: "install" });
    expect(u.showBar).toBe(false);
    expect(ops.restarts).toBe(0);
  });

  it("does nothing unless an update is offered", async () => {
    const ops = fakeOps();
    const u = new Updater(ops);
    await u.install();
    expect(u.state).toEqual({ kind: "idle" });
    expect(ops.restarts).toBe(0);
  });
});

describe("updateHint", () => {
  it.each([
    [{ kind: "idle" }, "Quiplocker checks for updates when it starts and every few hours."],
    [{ kind: "checking" }, "Checking…"],
    [{ kind: "current" }, "You have the latest version."],
    [{ kind: "available", update: v9 }, "Version 9.0.0 is ready to install."],
    [{ kind: "downloading", update: v9, progress: 0.426 }, "Downloading… 43%"],
    [{ kind: "installing" }, "Installing — Quiplocker will restart."],
    [
      { kind: "error", message: "Couldn't reach updates.example — check your connection.", during: "check" },
      "Couldn't reach updates.example — check your connection.",
    ],
    [
      { kind: "error", message: "This build has no update source, so it doesn't update itself.", during: "check" },
      "This build has no update source, so it doesn't update itself.",
    ],
    [{ kind: "error", message: "the update was refused: bad", during: "install" }, "the update was refused: bad"],
  ] as const)("%o", (state, text) => {
    expect(updateHint(state)).toBe(text);
  });
});

describe("UpdateBar", () => {
  function Harness({ ops }: { ops: UpdaterOps }) {
    const updater = useUpdater(ops);
    return (
      <>
        <button onClick={() => void updater.checkNow()}>check</button>
        <UpdateBar updater={updater} />
      </>
    );
  }

  it("offers, downloads with a bar, installs, and hides on Later", async () => {
    const progress = deferred<void>();
    let emit: (e: DownloadEvent) => void = () => {};
    const ops = fakeOps({
      check: async () => v9,
      downloadAndInstall: (on) => {
        emit = on;
        return progress.promise;
      },
    });
    render(<Harness ops={ops} />);
    expect(document.querySelector(".update-bar")).toBeNull();
    await act(async () => fireEvent.click(screen.getByText("check")));
    const bar = document.querySelector(".update-bar")!;
    expect(bar.getAttribute("role")).toBe("status");
    expect(bar.textContent).toBe("Quiplocker 9.0.0 is ready.Update and restartLater");
    expect(bar.querySelector("b")!.textContent).toBe("9.0.0");

    await act(async () => fireEvent.click(screen.getByText("Update and restart")));
    act(() => {
      emit({ event: "Started", data: { contentLength: 200 } });
      emit({ event: "Progress", data: { chunkLength: 101 } });
    });
    expect(document.querySelector(".update-bar")!.textContent).toBe("Downloading 9.0.0…");
    expect((document.querySelector(".update-bar .progress > div") as HTMLElement).style.width).toBe("51%");
    act(() => emit({ event: "Finished" }));
    expect(document.querySelector(".update-bar")!.textContent).toBe("Installing — Quiplocker will be right back.");
    await act(async () => progress.resolve());
    expect(ops.restarts).toBe(1);
  });

  it("Later hides the bar", async () => {
    render(<Harness ops={fakeOps({ check: async () => v9 })} />);
    await act(async () => fireEvent.click(screen.getByText("check")));
    fireEvent.click(screen.getByText("Later"));
    expect(document.querySelector(".update-bar")).toBeNull();
  });
});
