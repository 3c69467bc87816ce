// The usage folder's public surface: what other folders use of it.
export { AppUsage, openAppFeedback } from './app-host';
