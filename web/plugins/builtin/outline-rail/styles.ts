// The floating outline's own stylesheet (also the look of plugin cards).

export const RAIL_STYLES = `
.outline-rail { position: absolute; top: 56px; z-index: 30; display: flex; flex-direction: column; max-height: calc(100% - 96px);
  font-size: 13px; color: var(--text-muted, #666); outline: none; }
.outline-rail.is-left { left: 6px; }
.outline-rail.is-right { right: 10px; }
.outline-rail.hidden, .outline-rail.view-hidden, .outline-rail.empty:not(.open) { display: none; }
.outline-rail .outline-toolbar, .outline-rail .outline-rail-launcher { display: none; }
.outline-rail-panel { display: flex; flex-direction: column; overflow-y: auto; scrollbar-width: none; padding: 4px 0; }
.outline-rail-item { all: unset; box-sizing: border-box; display: flex; align-items: center; gap: 6px; cursor: pointer; min-height: 8px; padding: 1px 4px; }
.outline-rail-tick { display: block; height: 2px; border-radius: 1px; background: currentColor; opacity: .45;
  width: calc(14px + var(--wave, 0) * 10px); transition: width .08s; }
.outline-rail.tick-level .lv-2 .outline-rail-tick { width: calc(11px + var(--wave, 0) * 10px); }
.outline-rail.tick-level .lv-3 .outline-rail-tick, .outline-rail.tick-level .lv-4 .outline-rail-tick,
.outline-rail.tick-level .lv-5 .outline-rail-tick, .outline-rail.tick-level .lv-6 .outline-rail-tick { width: calc(8px + var(--wave, 0) * 10px); }
.outline-rail-item.active .outline-rail-tick { background: var(--accent, #3b82f6); opacity: 1; }
.outline-rail-text, .outline-rail-level { display: none; }
.outline-rail-tip { position: absolute; left: 28px; white-space: nowrap; padding: 2px 8px; border-radius: 6px;
  background: var(--bg-elevated, #fff); box-shadow: 0 2px 8px rgba(0,0,0,.15); pointer-events: none; }
.outline-rail.is-right .outline-rail-tip { left: auto; right: 28px; }
.outline-rail.open, .ty-floating { width: var(--outline-open-width, 220px); background: var(--bg-elevated, #fff); color: var(--text, #222);
  border: 1px solid var(--border, rgba(0,0,0,.12)); border-radius: 10px; box-shadow: 0 6px 24px rgba(0,0,0,.14); }
.outline-rail.open .outline-toolbar { display: flex; gap: 2px; padding: 4px; border-bottom: 1px solid var(--border, rgba(0,0,0,.08)); }
.outline-toolbar button, .ty-floating button { all: unset; cursor: pointer; padding: 2px 5px; border-radius: 4px; font-size: 12px; }
.outline-toolbar button:hover, .ty-floating button:hover { background: var(--hover, rgba(0,0,0,.06)); }
.outline-tool-grip { cursor: grab !important; }
.outline-rail.open .outline-rail-item { padding: 3px 8px; min-height: 24px; border-radius: 5px; }
.outline-rail.open .outline-rail-item:hover { background: var(--hover, rgba(0,0,0,.06)); }
.outline-rail.open .outline-rail-tick { display: none; }
.outline-rail.open .outline-rail-text { display: block; flex: 1; overflow-wrap: anywhere; }
.outline-rail.open.no-wrap .outline-rail-text { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.outline-rail.open .outline-rail-level { display: block; font-size: 10px; opacity: .5; }
.outline-rail.open .strong .outline-rail-text { font-weight: 600; }
.outline-rail.open .lv-2 { padding-left: 16px; } .outline-rail.open .lv-3 { padding-left: 24px; }
.outline-rail.open .lv-4, .outline-rail.open .lv-5, .outline-rail.open .lv-6 { padding-left: 32px; }
.outline-rail.open .outline-rail-item.active { color: var(--accent, #3b82f6); }
.outline-rail.closed:not(.open) { width: auto; }
.outline-rail.closed:not(.open) .outline-rail-panel, .outline-rail.closed:not(.open) .outline-rail-tip { display: none; }
.outline-rail.closed:not(.open) .outline-rail-launcher { display: block; all: unset; cursor: pointer; width: 30px; height: 30px; text-align: center; line-height: 30px;
  border-radius: 8px; background: var(--bg-elevated, #fff); box-shadow: 0 2px 8px rgba(0,0,0,.15); }
.outline-rail-menu { position: fixed; z-index: 1000; min-width: 160px; padding: 4px; border-radius: 8px; background: var(--bg-elevated, #fff);
  color: var(--text, #222); box-shadow: 0 6px 24px rgba(0,0,0,.18); display: flex; flex-direction: column; font-size: 13px; }
.outline-rail-menu-item { all: unset; padding: 4px 10px; border-radius: 4px; cursor: pointer; }
.outline-rail-menu-item:hover { background: var(--hover, rgba(0,0,0,.06)); }
.outline-rail-menu-separator { height: 1px; margin: 4px 0; background: var(--border, rgba(0,0,0,.1)); }
.ty-floating { position: absolute; top: 56px; right: 12px; z-index: 31; display: none; flex-direction: column; max-height: calc(100% - 96px); }
.ty-floating.visible { display: flex; }
.ty-outline-title { display: flex; align-items: center; gap: 6px; padding: 4px 6px; cursor: grab; border-bottom: 1px solid var(--border, rgba(0,0,0,.08)); }
.ty-outline-title .ty-floating-title { flex: 1; font-weight: 600; }
.ty-floating-body { overflow: auto; padding: 6px; }
.ty-floating.collapsed .ty-floating-body, .ty-floating.collapsed .ty-outline-title { display: none; }
.ty-floating-launcher { display: none; }
.ty-floating.collapsed { width: auto; }
.ty-floating.collapsed .ty-floating-launcher { display: block; }
`;
