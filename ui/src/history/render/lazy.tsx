// Heavy renderers load on first use: until a renderer's module is there (or
// when it cannot be loaded) its plain stand-in shows in its place.
import { Component, Suspense, lazy, type ComponentType, type ReactNode } from "react";

class KeepStandIn extends Component<{ standIn: ReactNode; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch(error: unknown) {
    console.error("A preview renderer could not be loaded:", error);
  }

  override render() {
    return this.state.failed ? this.props.standIn : this.props.children;
  }
}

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
      <KeepStandIn standIn={fallback}>
        <Suspense fallback={fallback}>
          <Loaded {...props} />
        </Suspense>
      </KeepStandIn>
    );
  }
  return LazyRenderer;
}
