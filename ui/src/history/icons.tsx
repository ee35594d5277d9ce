// The history page's own icons: the empty state's copy and camera, and the
// filter badge over the empty filtered list.
import { Camera, Copy, ListFilter } from "lucide";
import { Icon } from "../shared/icons";

export const CopyIcon = () => <Icon glyph={Copy} size="large" />;
export const CameraIcon = () => <Icon glyph={Camera} size="large" />;
export const FilterIcon = () => <Icon glyph={ListFilter} size="large" />;
