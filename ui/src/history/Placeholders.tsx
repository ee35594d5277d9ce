// Placeholder bars shown while items load: a column of grey bars of one
// height and width, hidden from assistive technology.
export function PlaceholderBars({ count, height, width = "100%" }: { count: number; height: number; width?: string }) {
  return (
    <div className="history-bars" aria-hidden="true">
      {Array.from({ length: count }, (_, index) => (
        <div key={index} className="history-bar" style={{ height, width }} />
      ))}
    </div>
  );
}
