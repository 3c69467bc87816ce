// The stats folder's public surface: what other folders use of it.
export { installStats } from './app-host';
export { showPropertiesOverview } from './properties-overview';
