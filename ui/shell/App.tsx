export function App() {
  return <p>Loading Quellwatch…</p>;
}
