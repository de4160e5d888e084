import type { ReactNode } from "react";

export interface IconProps {
  size?: number;
  className?: string;
  filled?: boolean;
}

export type Icon = (props: IconProps) => ReactNode;

/** Makes a line icon of the given shapes, drawn in a 24 × 24 box. */
export function makeIcon(shapes: ReactNode, fillable = false): Icon {
  function IconComponent({ size = 18, className, filled }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill={fillable && filled ? "currentColor" : "none"}
        stroke="currentColor"
        strokeWidth={2.25}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={className}
        aria-hidden="true"
        focusable="false"
      >
        {shapes}
      </svg>
    );
  }
  return IconComponent;
}

export const IconSearch = makeIcon(<><circle cx="11" cy="11" r="7" /><path d="m20 20-3.5-3.5" /></>);
export const IconPlus = makeIcon(<path d="M12 5v14M5 12h14" />);
export const IconLink = makeIcon(<><path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1" /><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" /></>);
export const IconClipboard = makeIcon(<><rect x="6" y="4" width="12" height="17" rx="2" /><path d="M9 4h6v3H9z" /></>);
export const IconCopy = makeIcon(<><rect x="9" y="9" width="11" height="11" rx="2" /><path d="M5 15V6a2 2 0 0 1 2-2h8" /></>);
export const IconStar = makeIcon(<path d="m12 3 2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z" />, true);
export const IconTrash = makeIcon(<><path d="M4 7h16M10 11v6M14 11v6" /><path d="M6 7l1 13h10l1-13M9 7V4h6v3" /></>);
export const IconFolder = makeIcon(<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />);
export const IconUsers = makeIcon(<><circle cx="9" cy="8" r="3.5" /><path d="M2.5 20a6.5 6.5 0 0 1 13 0" /><path d="M16 4.5a3.5 3.5 0 0 1 0 7M18 14a6.5 6.5 0 0 1 3.5 6" /></>);
export const IconUserPlus = makeIcon(<><circle cx="10" cy="8" r="3.5" /><path d="M3.5 20a6.5 6.5 0 0 1 13 0M19 8v6M16 11h6" /></>);
export const IconSettings = makeIcon(<><circle cx="12" cy="12" r="3" /><path d="M12 2v3M12 19v3M4.9 4.9 7 7M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1" /></>);
export const IconClose = makeIcon(<path d="M6 6l12 12M18 6 6 18" />);
export const IconEdit = makeIcon(<><path d="M4 20h16" /><path d="m14.5 4.5 3 3L8 17H5v-3z" /></>);
export const IconText = makeIcon(<path d="M5 6V4h14v2M12 4v16M9 20h6" />);
export const IconScissors = makeIcon(<><circle cx="6" cy="6" r="3" /><circle cx="6" cy="18" r="3" /><path d="M8.5 7.5 20 18M8.5 16.5 20 6" /></>);
export const IconGrip = makeIcon(<><circle cx="9" cy="6" r="1" /><circle cx="15" cy="6" r="1" /><circle cx="9" cy="12" r="1" /><circle cx="15" cy="12" r="1" /><circle cx="9" cy="18" r="1" /><circle cx="15" cy="18" r="1" /></>);
export const IconDownload = makeIcon(<><path d="M12 4v11M7 10l5 5 5-5" /><path d="M4 17v3h16v-3" /></>);
export const IconExternal = makeIcon(<><path d="M14 4h6v6M20 4l-9 9" /><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" /></>);
export const IconPlay = makeIcon(<path d="M7 4.5v15l12-7.5z" />, true);
export const IconImage = makeIcon(<><rect x="3" y="4" width="18" height="16" rx="2" /><circle cx="9" cy="9.5" r="1.8" /><path d="m3 17 5-5 4 4 3-3 6 6" /></>);
export const IconSticker = makeIcon(<><path d="M4 6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v8l-6 6H6a2 2 0 0 1-2-2z" /><path d="M14 20v-4a2 2 0 0 1 2-2h4" /><path d="M9 9h.01M14 9h.01M9 13a3.5 3.5 0 0 0 4 0" /></>);
export const IconFilm = makeIcon(<><rect x="3" y="4" width="18" height="16" rx="2" /><path d="M7 4v16M17 4v16M3 9h4M3 15h4M17 9h4M17 15h4" /></>);
export const IconLayers = makeIcon(<><path d="m12 3 9 5-9 5-9-5z" /><path d="m3 13 9 5 9-5" /><path d="m3 17.5 9 5 9-5" /></>);
export const IconHash = makeIcon(<path d="M5 9h15M4 15h15M10 3 8 21M16 3l-2 18" />);
export const IconRefresh = makeIcon(<><path d="M20 11a8 8 0 0 0-14.6-4.5L4 8" /><path d="M4 4v4h4" /><path d="M4 13a8 8 0 0 0 14.6 4.5L20 16" /><path d="M20 20v-4h-4" /></>);
export const IconLeave = makeIcon(<><path d="M14 4h5a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-5" /><path d="M10 8l-4 4 4 4M6 12h10" /></>);
export const IconKey = makeIcon(<><circle cx="8" cy="15" r="4" /><path d="m11 12 9-9M17 6l3 3M14 9l2 2" /></>);
export const IconPicker = makeIcon(<><rect x="3" y="3" width="18" height="18" rx="5" /><path d="m14 8-4 8" /></>);
export const IconGrid = makeIcon(<><rect x="4" y="4" width="7" height="7" rx="1.5" /><rect x="13" y="4" width="7" height="7" rx="1.5" /><rect x="4" y="13" width="7" height="7" rx="1.5" /><rect x="13" y="13" width="7" height="7" rx="1.5" /></>);
export const IconSend = makeIcon(<><path d="M21 3 3 10.5l7 3 3 7z" /><path d="m21 3-11 10.5" /></>);
export const IconSparkles = makeIcon(<><path d="M12 3c.6 4.5 2.5 6.4 7 7-4.5.6-6.4 2.5-7 7-.6-4.5-2.5-6.4-7-7 4.5-.6 6.4-2.5 7-7z" /><path d="M19 16v4M17 18h4" /></>);
export const IconChevron = makeIcon(<path d="m9 5 7 7-7 7" />);
export const IconBook = makeIcon(<><path d="M5 4h11a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3z" /><path d="M5 17a3 3 0 0 1 3-3h11" /></>);
export const IconUndo = makeIcon(<><path d="M9 14 4 9l5-5" /><path d="M4 9h10a6 6 0 0 1 0 12h-3" /></>);
export const IconRedo = makeIcon(<><path d="m15 14 5-5-5-5" /><path d="M20 9H10a6 6 0 0 0 0 12h3" /></>);
export const IconBrush = makeIcon(<><path d="M20 4 11 13" /><path d="M7 14c-2 0-3 1.5-3 3.5 0 1.2-.5 2-1 2.5 3 .5 7-.5 7-3.5a2.5 2.5 0 0 0-3-2.5z" /><path d="m10 11 3 3" /></>);
export const IconEraser = makeIcon(<><path d="m4 15 9-9a2 2 0 0 1 2.8 0l3.2 3.2a2 2 0 0 1 0 2.8L12 19H8z" /><path d="M8 19h12M9 10l5 5" /></>);
export const IconEye = makeIcon(<><path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" /><circle cx="12" cy="12" r="3" /></>);
export const IconEyeOff = makeIcon(<><path d="M2 12s3.5-7 10-7c2 0 3.7.6 5.1 1.5M22 12s-3.5 7-10 7c-2 0-3.7-.6-5.1-1.5" /><path d="M3 3l18 18" /></>);
export const IconLock = makeIcon(<><rect x="5" y="11" width="14" height="10" rx="2" /><path d="M8 11V7a4 4 0 0 1 8 0v4" /></>);
export const IconUnlock = makeIcon(<><rect x="5" y="11" width="14" height="10" rx="2" /><path d="M8 11V7a4 4 0 0 1 7.5-2" /></>);
export const IconPen = makeIcon(<><path d="m12 19 7-7 3 3-7 7z" /><path d="m18 13-1.5-7.5L2 2l3.5 14.5L13 18z" /><path d="m2 2 7.6 7.6" /><circle cx="11" cy="11" r="2" /></>);
export const IconShapes = makeIcon(<><rect x="3" y="3" width="10" height="10" rx="1.5" /><circle cx="16" cy="16" r="5" /></>);
export const IconPointer = makeIcon(<path d="m5 3 14 7-6 2-2 6z" />);
export const IconHand = makeIcon(<><path d="M8 12V5a1.5 1.5 0 0 1 3 0v6M11 11V4a1.5 1.5 0 0 1 3 0v7M14 11V5.5a1.5 1.5 0 0 1 3 0V13" /><path d="M8 12l-1.5-1.5a1.5 1.5 0 0 0-2.2 2l3.7 5A6 6 0 0 0 13 20h1a5 5 0 0 0 5-5v-4.5a1.5 1.5 0 0 0-3 0" /></>);
export const IconPause = makeIcon(<path d="M8 5v14M16 5v14" />);
