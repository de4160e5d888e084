import { describe, expect, it } from "vitest";

import { isRasterKey } from "./paint";

describe("drawing addresses", () => {
  it.each([
    ["data:image/png;base64,AAAA", true],
    ["live:l123", true],
    ["https://example.com/a.png", false],
    ["file:///etc/passwd", false],
    ["data:text/html,<b>", false],
    ["", false],
    [null, false],
  ])("raster key %s is accepted: %s", (key, ok) => expect(isRasterKey(key)).toBe(ok));
});
