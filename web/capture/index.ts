// The capture folder's public surface: what other folders use of it.
export { installCapture } from './install';
export { startCapturePage } from './page';
export { plainAddition } from './rules';
