/*
 * Builds the JavaScript text that connects a page to the native side, and the wrapper that runs a
 * test file inside a page. bridge_script installs an object whose invoke posts commands with the
 * token and whose listen and channel register handlers; event_script and channel_script build the
 * snippets that feed those handlers. All three must be given the same event_type, or deliveries
 * reach no listener. The functions only assemble strings; running them is up to the caller.
 */
#include "framework/page_scripts.h"

#include <nlohmann/json.hpp>

#include "assets/asset_server.h"

namespace velk::framework {

std::string js_literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

// The result carries its own double quotes, so callers paste it into a script without adding any.
std::string js_string(std::string_view text) { return js_literal(nlohmann::json(std::string(text))); }

namespace {

// Native events and channel messages reach the page as DOM events of a type that only the
// native side and the bridge's closure know, dispatched from a script world of their own: page
// scripts can neither reach the bridge by a global name nor watch or replace how it is fed.
std::string delivery_script(std::string_view event_type, std::string_view message_literal) {
  // message_literal goes in as code. JSON.stringify makes it a string in the page, so detail is
  // plain text that the bridge's listener parses back.
  return "window.dispatchEvent(new CustomEvent(" + js_string(event_type) +
         ", { detail: JSON.stringify(" + std::string(message_literal) + ") }))";
}

}  // namespace

// event is quoted here, while payload_literal is pasted unchanged and must already be valid
// JavaScript. Event saved with payload {"n":1} gives { event: "saved", payload: {"n":1} }.
std::string event_script(std::string_view event_type, std::string_view event, std::string_view payload_literal) {
  return delivery_script(event_type, "{ event: " + js_string(event) + ", payload: " + std::string(payload_literal) + " }");
}

// The id is written as a bare number because the bridge recognises a channel message by typeof; a
// message for a closed channel is dropped there.
std::string channel_script(std::string_view event_type, int64_t channel_id, std::string_view payload_literal) {
  return delivery_script(event_type, "{ channel: " + std::to_string(channel_id) + ", payload: " +
                                         std::string(payload_literal) + " }");
}

// The script does nothing unless the page has the asset origin. invoke resolves to an ArrayBuffer
// for a binary reply, to null for an empty one and otherwise to the parsed JSON; an HTTP error
// status throws the reply text itself, not an Error object. Events go to a copy of the handler
// set, so a handler may remove itself while running, and one that throws does not stop the others.
std::string bridge_script(std::string_view token, std::string_view event_type) {
  // encodeArgs picks one of three forms: JSON, with undefined sent as {}; bytes alone as the body;
  // or bytes with other arguments beside them. For { path: 'a', data: bytes } the body is data,
  // X-Velk-Body-Key is data and X-Velk-Args is the URI-encoded {"path":"a"}, which keeps non-ASCII
  // text out of the header. A typed array sends only its own part of the underlying buffer.
  std::string script = R"JS((() => {
  'use strict';
  if (location.origin !== '@ORIGIN@') return;
  const TOKEN = '@TOKEN@';
  // Taken before any page script runs: a script that later wraps window.fetch or JSON never
  // sees a call, and so never the token.
  const nativeFetch = window.fetch.bind(window);
  const parse = JSON.parse, stringify = JSON.stringify;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const asBody = (value) => value instanceof ArrayBuffer ? value : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  // Bytes travel as the raw body: alone, or as the value of one argument (a file's content)
  // with the other arguments in a header, so that no large value is ever written as JSON.
  const encodeArgs = (args) => {
    const headers = { 'X-Velk-Token': TOKEN };
    if (isBytes(args)) return { body: asBody(args), headers: { ...headers, 'Content-Type': 'application/octet-stream' } };
    if (args && typeof args === 'object' && !Array.isArray(args)) {
      const key = Object.keys(args).find((k) => isBytes(args[k]));
      if (key !== undefined) {
        const rest = { ...args };
        delete rest[key];
        return {
          body: asBody(args[key]),
          headers: { ...headers, 'Content-Type': 'application/octet-stream', 'X-Velk-Args': encodeURIComponent(stringify(rest)), 'X-Velk-Body-Key': key },
        };
      }
    }
    return { body: stringify(args === undefined ? {} : args), headers: { ...headers, 'Content-Type': 'application/json' } };
  };
  const bridge = Object.freeze({
    async invoke(cmd, args) {
      const { body, headers } = encodeArgs(args);
      let response;
      try {
        response = await nativeFetch('@ORIGIN@/__ipc/' + encodeURIComponent(String(cmd)), {
          method: 'POST',
          headers,
          body,
        });
      } catch (error) {
        throw 'IPC call ' + cmd + ' failed: ' + (error && error.message ? error.message : String(error));
      }
      if (!response.ok) throw await response.text();
      const contentType = response.headers.get('Content-Type') || '';
      if (contentType.startsWith('application/octet-stream')) return response.arrayBuffer();
      const text = await response.text();
      return text === '' ? null : parse(text);
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return () => { set.delete(entry); };
    },
    channel(handler) {
      const id = nextChannel++;
      channels.set(id, handler);
      return id;
    },
    closeChannel(id) { channels.delete(id); },
  });
  const deliverEvent = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry.handler({ event: name, payload }); } catch (error) { console.error('[velk] event handler failed:', name, error); }
    }
  };
  const deliverMessage = (id, payload) => {
    const handler = channels.get(id);
    if (!handler) return;
    try { handler(payload); } catch (error) { console.error('[velk] channel handler failed:', error); }
  };
  window.addEventListener('@EVENT_TYPE@', (e) => {
    let message;
    try { message = parse(e.detail); } catch (_) { return; }
    if (!message || typeof message !== 'object') return;
    if (typeof message.event === 'string') deliverEvent(message.event, message.payload);
    else if (typeof message.channel === 'number') deliverMessage(message.channel, message.payload);
  });
  // The page's platform module asks for the bridge once, with a receiver function as the
  // detail of a "velk-bridge-request" event; it is not kept anywhere a later script could
  // find it by name.
  const handOver = (e) => {
    if (typeof e.detail !== 'function') return;
    window.removeEventListener('velk-bridge-request', handOver);
    e.detail(bridge);
  };
  window.addEventListener('velk-bridge-request', handOver);
})();)JS";
  auto replace_all = [&](std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, so a replacement that contains its own marker
    // cannot loop for ever.
    for (size_t pos = script.find(from); pos != std::string::npos;
         pos = script.find(from, pos + to.size()))
      script.replace(pos, from.size(), to);
  };
  // The three values land between single quotes unescaped, so they must hold no single quote,
  // backslash or line break.
  replace_all("@ORIGIN@", assets::kAssetOrigin);
  replace_all("@TOKEN@", token);
  replace_all("@EVENT_TYPE@", event_type);
  return script;
}

// The text uses await and return at its top level, so it has to run as the body of an async
// function. It polls every 25 ms, for about 15 seconds, for window.__velkStarted and goes on
// without it if it never appears. Loading the source only collects the tests; they run afterwards,
// one by one in order.
std::string test_runner_script(std::string_view test_source) {
  // A failed start-up or an error while loading ends the run as one failure. If test a passes and
  // b fails, the lines are 1, ok a, FAIL b with its message, and 1 passed, 1 failed.
  std::string script = R"JS(
const __tests = [];
const test = (name, fn) => { __tests.push({ name: String(name), fn }); };
// Helpers every test file may use: JSON comparison with object keys sorted (native answers
// do not keep key order), a condition, the text a promise rejects with, and polling until a
// check holds (failing the test when it never does).
const __canon = (v) => Array.isArray(v) ? v.map(__canon)
  : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, __canon(v[k])])) : v;
const equal = (actual, expected, message = 'values differ') => {
  const a = JSON.stringify(__canon(actual)), e = JSON.stringify(__canon(expected));
  if (a !== e) throw new Error(`${message}: ${a} !== ${e}`);
};
const ok = (condition, message = 'condition failed') => { if (!condition) throw new Error(message); };
const rejection = async (promise) => {
  try { await promise; } catch (error) { return error; }
  throw new Error('expected a rejection');
};
const until = async (check, ms = 3000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() >= end) throw new Error(`timed out after ${ms} ms waiting for ${String(check).slice(0, 160)}`);
    await new Promise((r) => setTimeout(r, 25));
  }
};
const __lines = [];
const __message = (error) => {
  if (error instanceof Error) return error.message + (error.stack ? '\n' + error.stack.split('\n').slice(0, 4).join('\n') : '');
  if (typeof error === 'string') return error;
  try { return JSON.stringify(error); } catch (_) { return String(error); }
};
// The page script may not have run yet: wait for its start-up promise to appear.
for (let waited = 0; !window.__velkStarted && waited < 15000; waited += 25) await new Promise((r) => setTimeout(r, 25));
if (window.__velkStarted) { try { await window.__velkStarted; } catch (error) { __lines.push('FAIL start-up: ' + __message(error)); return '1\n' + __lines.join('\n') + '\n0 passed, 1 failed'; } }
try {
  await (async () => {
@SOURCE@
  })();
} catch (error) {
  __lines.push('FAIL loading tests: ' + __message(error));
  return '1\n' + __lines.join('\n') + '\n0 passed, 1 failed';
}
let __passed = 0, __failed = 0;
for (const t of __tests) {
  try { await t.fn(); __passed++; __lines.push('ok ' + t.name); }
  catch (error) { __failed++; __lines.push('FAIL ' + t.name + ': ' + __message(error)); }
}
__lines.push(__passed + ' passed, ' + __failed + ' failed');
// A finished run is a normal end of the page, not a crash.
if (typeof window.__velkMarkCleanExit === 'function') window.__velkMarkCleanExit();
return String(__failed) + '\n' + __lines.join('\n');
)JS";
  // The marker is 8 characters long and only its first occurrence is replaced, so the same text
  // inside test_source stays. It has a line to itself, so a // comment ending the source does not
  // swallow the closing brackets.
  auto pos = script.find("@SOURCE@");
  script.replace(pos, 8, test_source);
  return script;
}

}  // namespace velk::framework
