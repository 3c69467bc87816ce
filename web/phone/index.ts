// The phone folder's public surface: what other folders use of it.
export { type DocumentInfo, type InfoHeading, type InfoLink, openDocumentInfo } from './document-info';
export { type PhoneMembers } from './install';
