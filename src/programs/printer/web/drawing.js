// SPDX-License-Identifier: MIT
// A plot's requests drawn on its paper: the whole drawing light, what has been sent in the
// colours of its pens. The requests are the ones the printer's driver is given, so what is
// drawn here is what the plotter is told to draw.

const BEGIN = 1, END = 2, MOVE = 3, DRAW = 4, SELECT_PEN = 5, PEN_UP = 8, ABORT = 9;

// Pen colours by pen number; 0 is the pen already in the plotter's hand.
export const PEN_COLOURS = ['#202020', '#202020', '#c0392b', '#1e8449', '#1f4e9c',
                            '#8e44ad', '#d35400', '#117a8b', '#7d5a3c'];
const UNSENT = '#c9ccd1';
const PAPER = '#ffffff';
const PAPER_EDGE = '#8a8f98';
const MARGIN = '#e5e8ec';

// The requests (flat code, x, y triples) as segments in millimetres, each with its pen and the
// index of the request that draws it.
export function parsePlot(drawing) {
  const r = drawing.requests;
  const mm = (drawing.scale || 1) / drawing.units_per_mm;
  // A LongPlot's host units are unsigned words: its far end is past 32767.
  const word = (drawing.scale || 1) > 1 ? (v) => v & 0xFFFF : (v) => v;
  const count = r.length / 3;
  const seg = new Float32Array(count * 4);
  const pen = new Uint8Array(count);
  const at = new Uint32Array(count);
  let n = 0, x = 0, y = 0, current = 0;
  const box = { x1: Infinity, y1: Infinity, x2: -Infinity, y2: -Infinity };
  const grow = (px, py) => {
    box.x1 = Math.min(box.x1, px); box.y1 = Math.min(box.y1, py);
    box.x2 = Math.max(box.x2, px); box.y2 = Math.max(box.y2, py);
  };
  let strokes = 0, drawing_ = false;
  for (let i = 0; i < count; i++) {
    const code = r[3 * i], px = word(r[3 * i + 1]) * mm, py = word(r[3 * i + 2]) * mm;
    switch (code) {
      case MOVE: x = px; y = py; drawing_ = false; break;
      case DRAW:
        if (!drawing_) strokes++;
        drawing_ = true;
        seg.set([x, y, px, py], 4 * n);
        pen[n] = Math.min(current, PEN_COLOURS.length - 1);
        at[n] = i;
        n++;
        grow(x, y); grow(px, py);
        x = px; y = py;
        break;
      case SELECT_PEN: current = r[3 * i + 1]; drawing_ = false; break;
      case PEN_UP: case BEGIN: case END: case ABORT: drawing_ = false; break;
    }
  }
  return { seg, pen, at, count: n, box, strokes, sheet: drawing.sheet, requests: count };
}

// The view: the paper (its long side across) with the drawing's own extent where it reaches
// past it, in millimetres; the drawing's origin is the plotting area's lower left corner.
function viewOf(plot) {
  const s = plot.sheet;
  let w = s.width_mm, h = s.height_mm;
  if (s.roll && isFinite(plot.box.x2)) w = Math.max(h, plot.box.x2 + 2 * s.margin_mm);
  const v = { x1: 0, y1: 0, x2: w, y2: h, paperW: w, paperH: h, margin: s.margin_mm };
  if (isFinite(plot.box.x1)) {
    v.x1 = Math.min(v.x1, plot.box.x1 + s.margin_mm); v.y1 = Math.min(v.y1, plot.box.y1 + s.margin_mm);
    v.x2 = Math.max(v.x2, plot.box.x2 + s.margin_mm); v.y2 = Math.max(v.y2, plot.box.y2 + s.margin_mm);
  }
  return v;
}

export class SheetView {
  constructor(canvas) {
    this.canvas = canvas;
    this.plot = null;
    this.shown = 0;  // requests shown as sent
  }

  show(plot, done = 0) {
    this.plot = plot;
    this.shown = 0;
    this.redraw(done);
  }

  clear() {
    this.plot = null;
    this.shown = 0;
    const ctx = this.canvas.getContext('2d');
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  // `done` requests have been sent: the new ones are drawn over what is there.
  progress(done) {
    if (!this.plot) return;
    if (done < this.shown) return this.redraw(done);
    this.strokeSent(this.shown, done);
    this.shown = done;
  }

  redraw(done = this.shown) {
    const plot = this.plot;
    if (!plot) return;
    const c = this.canvas;
    const ratio = window.devicePixelRatio || 1;
    const v = viewOf(plot);
    const cssWidth = c.clientWidth || 320;
    const k = cssWidth / (v.x2 - v.x1);
    c.style.height = Math.round((v.y2 - v.y1) * k) + 'px';
    c.width = Math.round(cssWidth * ratio);
    c.height = Math.round((v.y2 - v.y1) * k * ratio);
    const ctx = c.getContext('2d');
    // Millimetres, y up, the paper's lower left corner at 0,0.
    ctx.setTransform(k * ratio, 0, 0, -k * ratio, -v.x1 * k * ratio, v.y2 * k * ratio);
    this.view = v;
    ctx.fillStyle = PAPER;
    ctx.fillRect(0, 0, v.paperW, v.paperH);
    ctx.lineWidth = 1 / k;
    ctx.fillStyle = MARGIN;
    ctx.fillRect(0, 0, v.paperW, v.margin);
    ctx.fillRect(0, v.paperH - v.margin, v.paperW, v.margin);
    ctx.fillRect(0, v.margin, v.margin, v.paperH - 2 * v.margin);
    ctx.fillRect(v.paperW - v.margin, v.margin, v.margin, v.paperH - 2 * v.margin);
    ctx.strokeStyle = PAPER_EDGE;
    ctx.strokeRect(0, 0, v.paperW, v.paperH);
    this.k = k;
    this.strokeRange(0, plot.count, () => UNSENT);
    this.shown = 0;
    this.strokeSent(0, done);
    this.shown = done;
  }

  strokeSent(fromRequest, toRequest) {
    const plot = this.plot;
    let first = lowerBound(plot.at, plot.count, fromRequest);
    let last = lowerBound(plot.at, plot.count, toRequest);
    this.strokeRange(first, last, (p) => PEN_COLOURS[p]);
  }

  strokeRange(first, last, colour) {
    if (first >= last) return;
    const plot = this.plot;
    const ctx = this.canvas.getContext('2d');
    ctx.save();
    ctx.translate(plot.sheet.margin_mm, plot.sheet.margin_mm);
    ctx.lineWidth = Math.max(0.3, 1.2 / this.k);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    let i = first;
    while (i < last) {
      const p = plot.pen[i];
      ctx.strokeStyle = colour(p);
      ctx.beginPath();
      for (; i < last && plot.pen[i] === p; i++) {
        const s = plot.seg;
        ctx.moveTo(s[4 * i], s[4 * i + 1]);
        ctx.lineTo(s[4 * i + 2], s[4 * i + 3]);
      }
      ctx.stroke();
    }
    ctx.restore();
  }
}

// The first segment drawn by request `request` or a later one.
function lowerBound(at, n, request) {
  let lo = 0, hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at[mid] < request) lo = mid + 1; else hi = mid;
  }
  return lo;
}
