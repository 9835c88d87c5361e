// A login address drawn as a QR code by the page itself, so that the address
// goes nowhere else (a QR image the plug-in gives as a data URL is shown as is): 320 by 320 pixels, black modules on a white ground with a
// small quiet zone.

import { create } from "qrcode";
import { useEffect, useMemo, useRef } from "react";

export const QR_SIZE = 320;
export const QR_TOO_LONG = "二维码内容过长，无法绘制";
export const QR_NOT_AN_ADDRESS = "未收到可扫描的登录地址";
const QUIET_MODULES = 2;

type Modules = ReturnType<typeof create>["modules"];

type Shown = { kind: "image" } | { kind: "modules"; modules: Modules } | { kind: "refused"; text: string };

// Only a login address is drawn, and a QR image given as a data URL is shown as
// it is: any other text (a plug-in's error message) drawn as a code would invite
// the user to scan an error.
function shownAs(text: string): Shown {
  if (text.startsWith("data:image/")) return { kind: "image" };
  if (!/^https?:\/\//.test(text)) return { kind: "refused", text: QR_NOT_AN_ADDRESS };
  const modules = encode(text);
  return modules ? { kind: "modules", modules } : { kind: "refused", text: QR_TOO_LONG };
}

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
  const shown = useMemo(() => shownAs(text), [text]);
  useEffect(() => {
    if (canvas.current && shown.kind === "modules") draw(canvas.current, shown.modules);
  }, [shown]);
  const frame = "h-80 w-80 rounded-xl border border-[var(--border-secondary)]";
  // What cannot be drawn takes the previous code off the screen with it: a code
  // left standing would be an expired one that the user scans.
  if (shown.kind === "refused") {
    return (
      <div
        role="alert"
        className={`flex items-center justify-center p-6 text-center text-sm text-[var(--text-secondary)] ${frame}`}
      >
        {shown.text}
      </div>
    );
  }
  if (shown.kind === "image") return <img src={text} alt={label} className={`bg-white object-contain ${frame}`} />;
  return (
    <canvas
      ref={canvas}
      width={QR_SIZE}
      height={QR_SIZE}
      role="img"
      aria-label={label}
      className={`bg-white ${frame}`}
    />
  );
}
