import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom lays nothing out and has no checkVisibility, so every control would
// count as hidden to the focus code: shown here unless it or a parent is
// hidden or not displayed.
if (typeof Element !== "undefined" && !("checkVisibility" in Element.prototype)) {
  Object.defineProperty(Element.prototype, "checkVisibility", {
    configurable: true,
    value(this: Element) {
      if (!this.isConnected) return false;
      for (let el: Element | null = this; el; el = el.parentElement) {
        if (el instanceof HTMLElement && el.hidden) return false;
        const style = getComputedStyle(el);
        if (style.display === "none" || style.visibility === "hidden") return false;
      }
      return true;
    },
  });
}

afterEach(() => cleanup());
