// The lock folder's public surface: what other folders use of it.
export { AppLock } from './app-lock';
export { fromBase64, toBase64 } from './record';
export { buildLockSettings } from './settings';
