// The tags folder's public surface: what other folders use of it.
export { installTags, type TagMembers } from './app-host';
