// The fileops folder's public surface: what other folders use of it.
export { type FavoriteItem, FavoritesStore } from './favorites';
export { installFileOperations, type FileOpsMembers } from './install';
export { splitName } from './names';
export { FileOperations } from './operations';
export { BUILTIN_DOC_PATHS } from './protected';
export { type RecentItem, RecentList } from './recent';
