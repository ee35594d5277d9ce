// Types of the interface's import-layer check (import-layers.mjs).
export declare const LAYERS: readonly string[];
export declare const TESTING: string;
export interface LayerImport {
  from: string;
  to: string;
  specifier: string;
  line: number;
  test: boolean;
}
export declare function specifiersOf(text: string): string[];
export declare function areaOf(path: string): string;
export declare function checkLayers(src: string): { imports: LayerImport[]; faults: string[] };
export declare function areaGraph(imports: readonly LayerImport[]): string[];
