import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { outlineOf } from "../render/kit";
import { ColorSwatches, Segmented, Slider } from "./controls";

describe("ColorSwatches", () => {
  it.each(["white", "rgba(0,0,0,.5)"])("shows #ffffff and presses nothing for %s", (value) => {
    render(<ColorSwatches value={value} onChange={() => {}} />);
    expect((screen.getByLabelText("Any colour") as HTMLInputElement).value).toBe("#ffffff");
    expect(document.querySelectorAll('.swatch[aria-pressed="true"]')).toHaveLength(0);
  });

  it("presses the current colour whatever its case and passes a click on", () => {
    const onChange = vi.fn();
    render(<ColorSwatches value="#FFEC4F" onChange={onChange} />);
    expect(document.querySelector('.swatch[aria-pressed="true"]')?.getAttribute("title")).toBe("#ffec4f");
    fireEvent.click(screen.getByTitle("#4f9dff"));
    expect(onChange).toHaveBeenCalledWith("#4f9dff");
  });
});

describe("Slider", () => {
  it("shows the value as a percentage unless a format is given", () => {
    const { rerender } = render(<Slider label="Size" value={0.065} min={0} max={1} step={0.005} onChange={() => {}} />);
    expect(document.querySelector(".slider .value")?.textContent).toBe("7");
    rerender(<Slider label="Size" value={12} min={0} max={20} step={1} onChange={() => {}} format={(v) => `${v} px`} />);
    expect(document.querySelector(".slider .value")?.textContent).toBe("12 px");
  });
});

it("finds a slot's first outline", () => {
  expect(outlineOf({ effects: [{ kind: "shadow", dx: 0, dy: 1, blur: 2, color: "#000" }, { kind: "outline", width: 3, color: "red" }] })).toEqual({
    kind: "outline",
    width: 3,
    color: "red",
  });
  expect(outlineOf({ effects: [] })).toBeUndefined();
});

describe("ColorSwatches with a palette of its own", () => {
  it("shows the given colours and its fallback for a value the picker can't show", () => {
    render(<ColorSwatches colors={["#000000", "#ff5a5f"]} fallback="#000000" value="tomato" onChange={() => {}} />);
    expect([...document.querySelectorAll("button.swatch")].map((b) => b.getAttribute("title"))).toEqual(["#000000", "#ff5a5f"]);
    expect((screen.getByLabelText("Any colour") as HTMLInputElement).value).toBe("#000000");
  });
});

describe("Segmented", () => {
  it("presses the current option, passes a click on, and names its group only when labelled", () => {
    const onChange = vi.fn();
    const { rerender } = render(<Segmented options={[["a", "A"], ["b", "B"]] as const} value="a" onChange={onChange} />);
    expect(screen.getByText("A").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("B").getAttribute("aria-pressed")).toBe("false");
    expect(document.querySelector(".segmented")?.getAttribute("role")).toBeNull();
    fireEvent.click(screen.getByText("B"));
    expect(onChange).toHaveBeenCalledWith("b");
    rerender(<Segmented label="Theme" options={[["a", "A"]] as const} value="a" onChange={onChange} />);
    expect(screen.getByRole("group", { name: "Theme" })).toBeTruthy();
  });
});
