import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Modal } from "./kit";

const tab = (shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey: shift });

// A page with an opener behind the scrim; `which` picks the dialog shown.
// Where the Tab order matters the dialog holds buttons only: jsdom lists
// inputs before buttons, whatever their order in the document.
function Page({ initial = null as string | null }) {
  const [which, setWhich] = useState<string | null>(initial);
  return (
    <>
      <button type="button" onClick={() => setWhich("a")}>
        Open
      </button>
      <input aria-label="Behind" />
      {which === "a" && (
        <Modal title="First" onClose={() => setWhich(null)} footer={<button type="button">Save</button>}>
          <div className="dialog-body">
            <button type="button" onClick={() => setWhich("b")}>
              Next
            </button>
            <button type="button">Other</button>
          </div>
        </Modal>
      )}
      {which === "b" && (
        <Modal title="Second" onClose={() => setWhich(null)}>
          <div className="dialog-body">
            <input aria-label="Code" autoFocus />
            <button type="button">Join</button>
          </div>
        </Modal>
      )}
    </>
  );
}

/** Opens the first dialog the way a user does: presses the opener and clicks it. */
async function openFirst() {
  const opener = screen.getByText("Open");
  opener.focus();
  fireEvent.mouseDown(opener);
  fireEvent.click(opener);
  await waitFor(() => expect(document.activeElement).toBe(screen.getByText("Next")));
  return opener;
}

describe("dialog focus", () => {
  it("gives the focus back to a pressed opener that never took it, on the page's very first dialog", async () => {
    vi.resetModules();
    const { Modal: FreshModal } = await import("./kit");
    function First() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Settings
          </button>
          {open && (
            <FreshModal title="Settings" onClose={() => setOpen(false)}>
              <div className="dialog-body">
                <button type="button">Inside</button>
              </div>
            </FreshModal>
          )}
        </>
      );
    }
    render(<First />);
    const opener = screen.getByText("Settings");
    // A click that does not focus the button, as the engine's can be.
    fireEvent.mouseDown(opener);
    fireEvent.click(opener);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByText("Inside")));
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("starts on the body's first control, not the close button", async () => {
    render(<Page />);
    await openFirst();
  });

  it("starts on the field that asks for the focus", async () => {
    render(<Page initial="b" />);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("Code")));
  });

  it("keeps Tab and Shift+Tab inside the dialog, going round its ends", async () => {
    render(<Page />);
    await openFirst();
    const close = screen.getByLabelText("Close");
    const save = screen.getByText("Save");
    save.focus();
    tab();
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(document.activeElement).toBe(save);
  });

  it("takes the focus back when something behind the scrim gets it", async () => {
    render(<Page />);
    await openFirst();
    act(() => screen.getByLabelText("Behind").focus());
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
  });

  it("gives the focus back to the opener on close, also after a dialog replaced another", async () => {
    render(<Page />);
    const opener = await openFirst();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(document.activeElement).toBe(opener));

    await openFirst();
    fireEvent.click(screen.getByText("Next"));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("Code")));
    fireEvent.click(screen.getByLabelText("Close"));
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("starts on the close button when the body has no control", async () => {
    render(<Modal title="Nothing" onClose={() => {}} />);
    // The close button is its one control.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("Close")));
    tab();
    expect(document.activeElement).toBe(screen.getByLabelText("Close"));
  });
});
