import { describe, expect, it } from "vitest";
import { normalSyncAddress, sendsKeyInTheClear } from "./syncAddress";

describe("sync address", () => {
  it.each([
    ["https://sync.example.com", false],
    ["http://127.0.0.1:8080", false],
    ["http://127.4.5.6", false],
    ["http://localhost:3000/", false],
    ["http://LOCALHOST", false],
    ["http://dev.localhost", false],
    ["http://[::1]:9000", false],
    ["http://sync.example.com", true],
    ["HTTP://sync.example.com", true],
    ["  http://192.168.1.10:8080  ", true],
    ["http://127.0.0.1.example.com", true],
    ["http://[::2]", true],
    ["not an address", false],
    ["", false],
  ])("%s in the clear: %s", (text, want) => {
    expect(sendsKeyInTheClear(text)).toBe(want);
  });

  it.each([
    [" https://a.example/// ", "https://a.example"],
    ["https://a.example/sync/", "https://a.example/sync"],
    ["   ", null],
    ["///", null],
  ])("%j is stored as %j", (text, want) => {
    expect(normalSyncAddress(text)).toBe(want);
  });
});
