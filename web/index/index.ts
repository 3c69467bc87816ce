// The index folder's public surface: what other folders use of it.
export { blockCandidates } from './block-candidates';
export { extractMetadata, type LinkEntry, type NoteMetadata, searchTerms } from './extract';
export { type TermSink, WorkspaceIndexer } from './indexer';
export { MetaQueries } from './meta-queries';
export { MetadataCache } from './metadata-cache';
export { type OverviewRow, PropertyIndex, type PropertySuggestion, type SuggestRequest } from './property-index';
export { tokenise } from './tokenise';
export { Vault } from './vault';
export { LinkAwareRename, type LinkRenameHost } from './rename-with-links';
