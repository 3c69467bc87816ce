// The diagnostics folder's public surface: what other folders use of it.
export { DiagnosticsUi } from './app-diagnostics';
export { connectDiagnostics, installDiagnosticsCommands } from './app-host';
export { ErrorCapture } from './capture';
export { clearCrashLoop, diagnosticsCrashLoop, installCrashLoopDetector, markCleanExit, previousRunEndedAbnormally } from './crash-loop';
export {
  configureDiagnostics,
  diagnosticsRecorder,
  dump,
  freezeContext,
  installDiagnostics,
  noteAction,
  noteCommand,
  noteDocEvent,
  noteError,
  setTracePaused,
} from './diagnostics';
export { Heartbeat } from './heartbeat';
export { markStartupReady, recordStartupStage, startupStats, type StartupSummary } from './startup-stats';
