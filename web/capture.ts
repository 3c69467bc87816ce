// Entry of the quick-capture window's page.
const root = document.getElementById('capture-root');
if (root) root.dataset.ready = '1';
