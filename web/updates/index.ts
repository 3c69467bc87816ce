// The updates folder's public surface: what other folders use of it.
export { createUpdates, installUpdateCommands, UPDATE_SOURCES } from './app-host';
export { UpdateManager } from './manager';
export { BUILT_IN_VERSION } from './rules';
export { UpdateUi } from './ui';
