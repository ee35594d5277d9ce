// Heavy renderers load on first use: until a renderer's module is there (or
// when it cannot be loaded) its plain stand-in shows in its place.
import { Suspense, lazy, type ComponentType, type ReactNode } from "react";
import { RenderGuard } from "../../shared/RenderGuard";

/** A component that loads `load` when first drawn, showing `standIn` meanwhile. */
export function lazyRenderer<P extends object>(
  load: () => Promise<{ default: ComponentType<P> }>,
  standIn: (props: P) => ReactNode,
): ComponentType<P> {
  // Props of these renderers are plain data; no refs pass through.
  const Loaded = lazy(load) as unknown as ComponentType<P>;
  function LazyRenderer(props: P) {
    const fallback = standIn(props);
    return (
      <RenderGuard fallback={fallback} log="A preview renderer could not be loaded:">
        <Suspense fallback={fallback}>
          <Loaded {...props} />
        </Suspense>
      </RenderGuard>
    );
  }
  return LazyRenderer;
}
