// The derivation links of the history list and the source view.
export { layoutLinks, rowInset, type LinkInput, type LinkLayout } from "./layout";
export { LinkOverlay } from "./LinkOverlay";
export { Provenance } from "./Provenance";
export { pushSource } from "./source-view-state";
export { SourceView } from "./SourceView";
