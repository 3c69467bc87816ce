// The help folder's public surface: what other folders use of it.
export { AboutDialogs, createHelpCenter } from './app-host';
export { aboutRoutes } from './about';
export { HelpCenter } from './help-center';
export { type SkipTest } from './install';
