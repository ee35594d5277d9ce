// The frame the interface renders into the root element.
export function App() {
  return <main className="app" />;
}
