// A login address drawn as a QR code by the page itself, so that the address
// goes nowhere else: 320 by 320 pixels, black modules on a white ground with a
// small quiet zone.

import { create } from "qrcode";
import { useEffect, useMemo, useRef } from "react";

export const QR_SIZE = 320;
export const QR_TOO_LONG = "二维码内容过长，无法绘制";
const QUIET_MODULES = 2;

type Modules = ReturnType<typeof create>["modules"];

function encode(text: string): Modules | null {
  try {
    return create(text, { errorCorrectionLevel: "M" }).modules;
  } catch (error) {
    // A text beyond a QR code's capacity must not take the dialog down with it.
    console.error("绘制二维码失败:", error);
    return null;
  }
}

function draw(canvas: HTMLCanvasElement, modules: Modules): void {
  const context = canvas.getContext("2d");
  if (!context) return;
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
  const modules = useMemo(() => encode(text), [text]);
  useEffect(() => {
    if (canvas.current && modules) draw(canvas.current, modules);
  }, [modules]);
  // An address that cannot be drawn takes the previous code off the screen with
  // it: a code left standing would be an expired one that the user scans.
  if (!modules) {
    return (
      <div
        role="alert"
        className="flex h-80 w-80 items-center justify-center rounded-xl border border-[var(--border-secondary)] p-6 text-center text-sm text-[var(--text-secondary)]"
      >
        {QR_TOO_LONG}
      </div>
    );
  }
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
