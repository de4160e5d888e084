// The shapes of speech bubbles, their tails and thought dots, as paths about the box's centre.

import { effectMargin, type Effect } from "./effects";

export interface Vec {
  x: number;
  y: number;
}

export interface BubbleShape {
  body: ((ctx: Path2DTarget) => void) | null;
  tail: ((ctx: Path2DTarget) => void) | null;
  bleed: number;
}

/** The path-building part of a 2D context. */
export interface Path2DTarget {
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void;
  ellipse(x: number, y: number, rx: number, ry: number, rot: number, a0: number, a1: number): void;
  arc(x: number, y: number, r: number, a0: number, a1: number): void;
  rect(x: number, y: number, w: number, h: number): void;
  closePath(): void;
}

function rectEdge(s: Vec, hw: number, hh: number): Vec {
  const fx = Math.abs(s.x) < 0.000001 ? Infinity : hw / Math.abs(s.x);
  const fy = Math.abs(s.y) < 0.000001 ? Infinity : hh / Math.abs(s.y);
  const f = Math.min(fx, fy);
  return { x: s.x * f, y: s.y * f };
}

function ellipseEdge(s: Vec, hw: number, hh: number): Vec {
  const f = 1 / Math.sqrt((s.x / hw) ** 2 + (s.y / hh) ** 2);
  return { x: s.x * f, y: s.y * f };
}

function unit(a: Vec): Vec {
  const len = Math.hypot(a.x, a.y);
  return len > 0 ? { x: a.x / len, y: a.y / len } : { x: 0, y: 1 };
}

export function tailPath(target: Vec, tw: number, curve: number, hw: number, hh: number, ellipse: boolean) {
  return (ctx: Path2DTarget) => {
    const s = unit(target);
    const e = ellipse ? ellipseEdge(s, hw, hh) : rectEdge(s, hw, hh);
    const b = { x: e.x * 0.86, y: e.y * 0.86 };
    const u = { x: -s.y, y: s.x };
    const d = Math.hypot(target.x - b.x, target.y - b.y);
    const m = Math.min(hw, hh);
    const half = Math.min(Math.max(tw, Math.min(0.12 * d, 0.5 * m)), 0.9 * m) / 2;
    const g1 = { x: b.x + u.x * half, y: b.y + u.y * half };
    const g2 = { x: b.x - u.x * half, y: b.y - u.y * half };
    const v = { x: u.x * curve, y: u.y * curve };
    ctx.beginPath();
    ctx.moveTo(g1.x, g1.y);
    ctx.quadraticCurveTo((g1.x + target.x) / 2 + v.x, (g1.y + target.y) / 2 + v.y, target.x, target.y);
    ctx.quadraticCurveTo((g2.x + target.x) / 2 + v.x, (g2.y + target.y) / 2 + v.y, g2.x, g2.y);
    ctx.closePath();
  };
}

export function thoughtDots(target: Vec, hw: number, hh: number) {
  return (ctx: Path2DTarget) => {
    const p = ellipseEdge(unit(target), hw, hh);
    const L = Math.hypot(target.x - p.x, target.y - p.y);
    ctx.beginPath();
    for (let i = 1; i <= 3; i++) {
      const t = i / 3.5;
      const cx = p.x + (target.x - p.x) * t;
      const cy = p.y + (target.y - p.y) * t;
      const r = Math.max(2, (L / 6) * (1 - 0.65 * t));
      ctx.moveTo(cx + r, cy);
      ctx.arc(cx, cy, r, 0, Math.PI * 2);
    }
  };
}

export function bubbleShape(
  shape: string,
  bw: number,
  bh: number,
  radius: number,
  target: Vec | null,
  tail: { width: number; curve: number } | null,
): BubbleShape {
  if (shape === "none") return { body: null, tail: null, bleed: 0 };
  const hw = bw / 2;
  const hh = bh / 2;
  let body: (ctx: Path2DTarget) => void;
  let bleed = 0;
  if (shape === "rect") {
    body = (ctx) => {
      ctx.beginPath();
      ctx.rect(-hw, -hh, bw, bh);
    };
  } else if (shape === "ellipse" || shape === "thought") {
    body = (ctx) => {
      ctx.beginPath();
      ctx.ellipse(0, 0, hw, hh, 0, 0, Math.PI * 2);
    };
  } else if (shape === "burst") {
    bleed = Math.max(hw, hh) * 0.28;
    body = (ctx) => {
      ctx.beginPath();
      for (let i = 0; i < 28; i++) {
        const a = ((i / 28) * 360 - 90) * (Math.PI / 180);
        const f = i % 2 === 0 ? 1 : 0.76;
        const px = Math.cos(a) * 1.28 * hw * f;
        const py = Math.sin(a) * 1.28 * hh * f;
        if (i === 0) ctx.moveTo(px, py);
        else ctx.lineTo(px, py);
      }
      ctx.closePath();
    };
  } else {
    const r = Math.min(Math.max(bh * radius, 0), Math.min(hw, hh));
    body = (ctx) => {
      ctx.beginPath();
      ctx.moveTo(-hw + r, -hh);
      ctx.arcTo(hw, -hh, hw, hh, r);
      ctx.arcTo(hw, hh, -hw, hh, r);
      ctx.arcTo(-hw, hh, -hw, -hh, r);
      ctx.arcTo(-hw, -hh, hw, -hh, r);
      ctx.closePath();
    };
  }
  let tailDraw: ((ctx: Path2DTarget) => void) | null = null;
  if (target) {
    if (shape === "thought") tailDraw = thoughtDots(target, hw, hh);
    else if (tail) tailDraw = tailPath(target, tail.width, tail.curve, hw, hh, shape === "ellipse");
  }
  return { body, tail: tailDraw, bleed };
}

/**
 * A text box's bubble and the half side of the square that holds it whole: the box, a burst's
 * points, the tail out to its target, the effects' reach and a little room.
 */
export function textBoxFrame(
  shape: string,
  radius: number,
  bw: number,
  bh: number,
  target: Vec | null,
  tail: { width: number; curve: number } | null,
  effects: readonly Effect[],
): { bubble: BubbleShape; half: number } {
  const bubble = bubbleShape(shape, bw, bh, radius, shape === "none" ? null : target, tail);
  const margin = effectMargin(effects);
  const reach = shape !== "none" && target ? Math.hypot(target.x, target.y) : 0;
  return { bubble, half: Math.max(bw, bh) / 2 + bubble.bleed + reach + margin + 4 };
}
