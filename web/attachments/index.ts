// The attachments folder's public surface: what other folders use of it.
export { type FilesOperations, installFiles, mimeOf } from './files-install';
export { type ImageOperations, installImages } from './install';
export { installAttachmentViewer } from './viewer-install';
export { ownImageFolders } from './naming';
