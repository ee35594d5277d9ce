// The view that shows an open screenshot capture over the display and
// presents it. None is built yet: without one the title bar offers no
// screenshot button, since a capture would have nothing to show it. To plug
// the overlay in, set SCREENSHOT_OVERLAY to its component; the frame draws
// it while a capture is open.
import type { ComponentType } from "react";
import type { OpenScreenshot } from "../../host/contract";

export interface ScreenshotOverlayProps {
  capture: OpenScreenshot;
}

export const SCREENSHOT_OVERLAY: ComponentType<ScreenshotOverlayProps> | null = null;
