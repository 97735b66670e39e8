// Placeholder until the dashboard lands.
export function DashboardScreen() {
  return <h1>Dashboard</h1>;
}
