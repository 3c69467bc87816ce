export declare const LAYERS: Record<string, number>;
export declare function layerOf(folder: string): number;
export declare function valueImports(fileName: string, text: string): { spec: string; line: number; bare: boolean }[];
export declare function analyse(
  files: Map<string, string>,
  exists?: (rel: string) => boolean,
): { edges: Map<string, Map<string, string[]>>; cycles: string[][]; problems: string[] };
export declare function folderCycles(edges: Map<string, Map<string, string[]>>): string[][];
export declare function readPage(root: string): { files: Map<string, string>; exists: (rel: string) => boolean };
