// A part of a page that may fail to draw: when its children throw while they
// render, the fallback stands in their place and the failure is logged, so
// one bad part never takes its page down. A new `retryKey` (the record it
// draws, say) draws the children again.
import { Component, type ReactNode } from "react";

interface RenderGuardProps {
  fallback: ReactNode;
  /** The text the failure is logged with. */
  log: string;
  retryKey?: unknown;
  children: ReactNode;
}

interface RenderGuardState {
  failed: boolean;
  retryKey: unknown;
}

export class RenderGuard extends Component<RenderGuardProps, RenderGuardState> {
  override state: RenderGuardState = { failed: false, retryKey: this.props.retryKey };

  static getDerivedStateFromError(): Partial<RenderGuardState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: RenderGuardProps, state: RenderGuardState): Partial<RenderGuardState> | null {
    return Object.is(props.retryKey, state.retryKey) ? null : { failed: false, retryKey: props.retryKey };
  }

  override componentDidCatch(error: unknown) {
    console.error(this.props.log, error);
  }

  override render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
