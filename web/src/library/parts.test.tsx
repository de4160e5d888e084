import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { binder, meme } from "../test/bridge";
import { bookmarklet } from "./bookmarklet";
import { cardName } from "../ui/MemeCard";
import { cleanSlugTyping, deleteQuestion, mayDelete } from "./MemeDetail";
import { kindLabel, sourceHost, usedText } from "./MemeFacts";
import { addTags, parseTags, TagsEditor, tagSuggestions } from "./TagsEditor";
import { filterByView, railCount, railCounts, viewTitle, type LibraryView } from "./views";
import { gridLayout, visibleRows } from "./VirtualGrid";

describe("tags", () => {
  it("parses typed text into clean tags", () => {
    expect(parseTags("Monday Mood, #Cat")).toEqual(["monday-mood", "cat"]);
    expect(parseTags(" ,\n, ")).toEqual([]);
    expect(parseTags("##x")).toEqual(["#x"]);
  });

  it("adds new tags after the present ones without repeats", () => {
    expect(addTags(["cat"], "dog, cat, Dog")).toEqual(["cat", "dog"]);
    expect(addTags(["cat"], " , ")).toBeNull();
  });

  it("suggests up to five names starting with the typed text", () => {
    const all = ["cat", "catnip", "dog", "caturday", "cats", "catalog", "catch", "cat-ears"];
    expect(tagSuggestions("Cat", all, ["cat"])).toEqual(["catnip", "caturday", "cats", "catalog", "catch"]);
    expect(tagSuggestions("", all, [])).toEqual([]);
    expect(tagSuggestions("#c", ["#cat"], [])).toEqual(["#cat"]);
  });

  function Harness({ start }: { start: string[] }) {
    const [tags, setTags] = useState(start);
    return <TagsEditor tags={tags} onChange={setTags} suggestions={["monday-mood", "cat"]} />;
  }

  it("adds on Enter, keeps present tags in place, and removes the last on Backspace", () => {
    render(<Harness start={["x"]} />);
    const input = screen.getByPlaceholderText("Add tag");
    fireEvent.change(input, { target: { value: "Monday Mood, #Cat" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getAllByText(/^#/).map((e) => e.textContent)).toEqual(["#x", "#monday-mood", "#cat"]);
    expect((input as HTMLInputElement).value).toBe("");
    fireEvent.change(input, { target: { value: "cat" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getAllByText(/^#/)).toHaveLength(3);
    fireEvent.keyDown(input, { key: "Backspace" });
    expect(screen.getAllByText(/^#/).map((e) => e.textContent)).toEqual(["#x", "#monday-mood"]);
    fireEvent.click(screen.getByLabelText("Remove x"));
    expect(screen.getAllByText(/^#/).map((e) => e.textContent)).toEqual(["#monday-mood"]);
  });

  it("does nothing on Backspace with no tag, and shows the empty placeholder", () => {
    render(<Harness start={[]} />);
    const input = screen.getByPlaceholderText("Add tags — reaction, monday, cat…");
    fireEvent.keyDown(input, { key: "Backspace" });
    expect(screen.queryAllByText(/^#/)).toHaveLength(0);
  });
});

describe("cards and details", () => {
  it.each([
    [{ title: "Hi", slug: "hi" }, "Hi", false],
    [{ title: "", slug: "hi" }, "/hi", true],
    [{ title: "", slug: "" }, "Untitled", true],
  ])("names %j", (fields, text, untitled) => {
    expect(cardName(meme(fields))).toEqual({ text, untitled });
  });

  it("reads kind, use and source", () => {
    expect(kindLabel(meme({ kind: "gif", ext: "gif" }))).toBe("GIF · GIF");
    expect(kindLabel(meme({ kind: "image", ext: "png" }))).toBe("Image · PNG");
    expect(usedText(1)).toBe("once");
    expect(usedText(2)).toBe("2 times");
    expect(sourceHost("https://www.reddit.com/r/x")).toBe("reddit.com");
    expect(sourceHost("not a link")).toBe("not a link");
  });

  it("cleans a slug while typing", () => {
    expect(cleanSlugTyping("My Cat!")).toBe("my-cat-");
  });

  it("lets only the right people delete someone else's meme", () => {
    const mine = binder({ shared: true, ownerId: "me", name: "Crew" });
    const theirs = binder({ shared: true, ownerId: "them", name: "Work" });
    const inMine = meme({ ownerId: "them", binders: [mine.id] });
    const inTheirs = meme({ ownerId: "them", binders: [theirs.id] });
    expect(mayDelete(inMine, [mine, theirs], "me")).toBe(true);
    expect(mayDelete(inTheirs, [mine, theirs], "me")).toBe(false);
    expect(mayDelete(meme({ ownerId: "them" }), [], null)).toBe(true);
    expect(deleteQuestion(inMine, [mine, theirs])).toBe("Delete this image? It will also be removed from Crew for everyone.");
    expect(deleteQuestion(meme({ kind: "gif" }), [])).toBe("Delete this GIF?");
  });
});

describe("views and grid", () => {
  it("filters by view in library order", () => {
    const b = binder();
    const list = [meme({ favorite: true }), meme({ kind: "gif", binders: [b.id] }), meme({ template: "{}", tags: ["t"] })];
    expect(filterByView(list, { kind: "favorites" })).toEqual([list[0]]);
    expect(filterByView(list, { kind: "type", type: "gif" })).toEqual([list[1]]);
    expect(filterByView(list, { kind: "binder", id: b.id })).toEqual([list[1]]);
    expect(filterByView(list, { kind: "templates" })).toEqual([list[2]]);
    expect(filterByView(list, { kind: "tag", tag: "t" })).toEqual([list[2]]);
    const counts = railCounts(list);
    const views: LibraryView[] = [{ kind: "all" }, { kind: "favorites" }, { kind: "templates" },
      { kind: "type", type: "gif" }, { kind: "type", type: "video" }, { kind: "type", type: "image" }];
    for (const v of views) expect(railCount(counts, v)).toBe(filterByView(list, v).length);
    expect(viewTitle({ kind: "binder", id: "gone" }, [])).toBe("Binder");
    expect(viewTitle({ kind: "binder", id: b.id }, [b])).toBe(`📒 ${b.name}`);
  });

  it("lays out columns of at least the card size and draws only visible rows", () => {
    expect(gridLayout(1000, 168).cols).toBe(5);
    expect(gridLayout(1000, 120).cols).toBe(7);
    expect(gridLayout(1000, 280).cols).toBe(3);
    expect(gridLayout(100, 168).cols).toBe(1);
    expect(visibleRows(5000, 800, 200, 10000)).toEqual({ first: 23, last: 31 });
    expect(visibleRows(0, 800, 200, 3)).toEqual({ first: 0, last: 2 });
  });
});

describe("bookmarklet", () => {
  it("is one line of script behind javascript:", () => {
    expect(bookmarklet.startsWith("javascript:(function () {")).toBe(true);
    expect(bookmarklet).not.toMatch(/\n/);
    expect(() => new Function(bookmarklet.slice("javascript:".length))).not.toThrow();
  });

  it.each([
    [
      "an X status page sends its own address",
      "https://x.com/a/status/1",
      "<title>t</title>",
      { url: "https://x.com/a/status/1", page: "https://x.com/a/status/1" },
    ],
    ["a page with nothing sends the page", "https://a.test/p", "<title>T &amp; ?é</title>", { url: "https://a.test/p", title: "T & ?é" }],
    [
      "an empty og:image is passed over",
      "https://a.test/p",
      '<meta property="og:image" content=""><meta name="twitter:image" content="https://i.test/t.png">',
      { url: "https://i.test/t.png", title: "" },
    ],
  ])("%s", (_n, page, head, want) => {
    document.head.innerHTML = head;
    document.body.innerHTML = "";
    let sent = "";
    const fakeLocation = {
      href: page,
      hostname: new URL(page).hostname,
      pathname: new URL(page).pathname,
    };
    const loc = new Proxy(fakeLocation, {
      set(t, k, v) {
        if (k === "href") sent = v;
        else (t as Record<string | symbol, unknown>)[k] = v;
        return true;
      },
    });
    new Function("location", bookmarklet.slice("javascript:".length))(loc);
    expect(sent.startsWith("quiplocker://save?")).toBe(true);
    const q = new URLSearchParams(sent.slice("quiplocker://save?".length));
    for (const [k, v] of Object.entries(want)) expect(q.get(k)).toBe(v);
  });
});
