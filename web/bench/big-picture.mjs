// The library window, onboarded, with one 1600² picture saved and its card shown: the
// page the typing benches type on. Answers the picture's meme; `patch` is applied to it first.
import { call, encodePng, switchTo, until } from "../../tests/e2e/harness.mjs";

export async function libraryWithBigPicture(browser, patch = null) {
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  const png = encodePng(1600, 1600, (x, y) => [(x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255, 255]);
  const r = await call(browser, "ingest_bytes", null, { bytes: [...png], headers: { "x-name": "big.png", "x-title": "Big" } });
  if (r.status !== 200) throw new Error(r.text);
  const meme = JSON.parse(r.text);
  if (patch) await call(browser, "update_meme", { id: meme.id, patch });
  await browser.refresh();
  await until(() => browser.execute(() => document.querySelectorAll(".card").length === 1), 10000, "the card");
  return meme;
}
