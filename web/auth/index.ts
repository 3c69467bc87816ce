// The auth folder's public surface: what other folders use of it.
export { BUILD_SETTINGS } from './dilmo';
export { installDilmoAuth } from './install';
