// The files every published site carries: its three scripts, its style sheet and the
// search library's source.
import minisearchSource from '../../../node_modules/minisearch/dist/umd/index.js?raw';
import siteCss from './assets/site.css?raw';
import previewScript from './assets/preview.js?raw';
import searchScript from './assets/search.js?raw';
import siteScript from './assets/site.js?raw';

export const SITE_CSS: string = siteCss;
export const SITE_SCRIPTS = { site: siteScript, search: searchScript, preview: previewScript } as const;
export const MINISEARCH_SOURCE: string = minisearchSource;
