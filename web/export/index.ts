// The export folder's public surface: what other folders use of it.
export { bindExportCommands, ExportActions } from './actions';
export { exportMembers } from './app-host';
export { wordDocuments, type WordDocuments } from './docx/install';
export { androidExportBridge, pdfRouteFor } from './pdf/print';
