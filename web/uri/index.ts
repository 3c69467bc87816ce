// The uri folder's public surface: what other folders use of it.
export { copyLink, type CopyLinkHost } from './copy';
export { installUriLinks } from './install';
export { documentUri, openLinkFor, parseVelkUri } from './parse';
