export function ConfigurationScreen() {
  return <h1>Configuration</h1>;
}
