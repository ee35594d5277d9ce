// The history row and its actions as the list uses them.
export { ItemRow, type ItemRowProps } from "./ItemRow";
export {
  missingAiActions,
  RowEnvironmentProvider,
  trackerOf,
  useRowEnvironment,
  type AiActionsSeam,
  type RowEnvironment,
} from "./environment";
export { selectModeOf, type RowItem, type SelectMode } from "./display";
