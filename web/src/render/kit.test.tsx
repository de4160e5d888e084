import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ColorSwatches, Slider, outlineOf } from "./kit";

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
