import type { Bootstrap, Meme } from "./types";

// The library's reply is tens of megabytes at tens of thousands of memes and
// arrives in small pieces over a while. Reading it as it comes lets the page
// parse it meanwhile: one large parse at the end would come on top of the
// wait.
//
// The reply opens with its meme list; between two memes the back end writes
// `},{"id":"`. That text cannot stand inside a JSON string (its quote would be
// escaped) and a meme holds no objects with an "id" of its own, so the list
// is cut there and each run of memes parsed alone. A run that does not parse
// means the reply is shaped otherwise: the rest is then parsed in one piece,
// so the result is always what parsing the whole text would give.

const HEAD = '{"memes":[';
const BETWEEN = '},{"id":"';

export class BootstrapReader {
  private pending = "";
  private started = false;
  /** No more cutting: the rest is parsed whole at the end. */
  private whole = false;
  private readonly parsed: Meme[] = [];
  /** The reply does not open as expected: it is parsed as it stands. */
  private unusual = false;

  /** @param batchChars how much text to gather before cutting off a run */
  constructor(private readonly batchChars = 512 * 1024) {}

  push(piece: string): void {
    this.pending += piece;
    if (!this.started) {
      if (this.pending.length < HEAD.length) return;
      this.started = true;
      if (this.pending.startsWith(HEAD)) this.pending = this.pending.slice(HEAD.length);
      else {
        this.unusual = this.whole = true;
        return;
      }
    }
    if (this.whole) return;
    if (this.pending.length >= this.batchChars) this.cut();
  }

  /** The memes parsed so far (all of them once `finish` has run). */
  get memes(): readonly Meme[] {
    return this.parsed;
  }

  /** The whole reply; throws as parsing the whole text would. */
  finish(): Bootstrap {
    if (!this.started || this.unusual) return JSON.parse(this.pending) as Bootstrap;
    const rest = JSON.parse(HEAD + this.pending) as Bootstrap;
    this.pending = "";
    if (this.parsed.length === 0) return rest;
    const tail = rest.memes;
    for (let i = 0; i < tail.length; i++) this.parsed.push(tail[i]);
    rest.memes = this.parsed;
    return rest;
  }

  private cut(): void {
    const at = this.pending.lastIndexOf(BETWEEN);
    if (at < 0) return;
    let run: Meme[];
    try {
      run = JSON.parse("[" + this.pending.slice(0, at + 1) + "]") as Meme[];
    } catch {
      this.whole = true;
      return;
    }
    this.pending = this.pending.slice(at + 2);
    for (let i = 0; i < run.length; i++) this.parsed.push(run[i]);
  }
}
