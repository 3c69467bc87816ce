// A small export context for tests.
import type { ExportContext } from './context';

export function testContext(overrides: Partial<ExportContext> = {}): ExportContext {
  return {
    title: 'Plan', sourcePath: 'Notes/plan.md', resolveImage: () => null,
    css: '#write{color:red}', lightBg: '#fff', lightText: '#333', bodyClass: 'theme-light', bodyStyle: '',
    headingNumbers: false, ...overrides,
  };
}
