// A login address drawn as a QR code by the page itself, so that the address
// goes nowhere else: 320 by 320 pixels, black modules on a white ground with a
// small quiet zone.

import { create } from "qrcode";
import { useEffect, useRef } from "react";

export const QR_SIZE = 320;
const QUIET_MODULES = 2;

function draw(canvas: HTMLCanvasElement, text: string): void {
  const context = canvas.getContext("2d");
  if (!context) return;
  let modules;
  try {
    ({ modules } = create(text, { errorCorrectionLevel: "M" }));
  } catch (error) {
    // A text beyond a QR code's capacity must not take the dialog down with it.
    console.error("绘制二维码失败:", error);
    return;
  }
  const count = modules.size;
  // Whole pixels per module keep the edges sharp; what is left widens the margin.
  const cell = Math.floor(QR_SIZE / (count + 2 * QUIET_MODULES));
  const offset = Math.floor((QR_SIZE - cell * count) / 2);
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, QR_SIZE, QR_SIZE);
  context.fillStyle = "#000000";
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (modules.get(row, col)) context.fillRect(offset + col * cell, offset + row * cell, cell, cell);
    }
  }
}

export function QrCode({ text, label }: { text: string; label: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (canvas.current) draw(canvas.current, text);
  }, [text]);
  return (
    <canvas
      ref={canvas}
      width={QR_SIZE}
      height={QR_SIZE}
      role="img"
      aria-label={label}
      className="h-80 w-80 rounded-xl border border-[var(--border-secondary)] bg-white"
    />
  );
}
