// The one place where the page talks to the panel: JSON requests and the
// console event stream. Everything else calls `api` or `openConsoleStream`.

// Builds "/api/x?key=value" with every value URL-encoded. Keys whose value
// is undefined or null are left out.
export function apiPath(path, query) {
  if (!query) return path;
  const parts = [];
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null) continue;
    parts.push(encodeURIComponent(key) + '=' + encodeURIComponent(String(value)));
  }
  return parts.length ? path + '?' + parts.join('&') : path;
}

function isRawBody(body) {
  return typeof body === 'string' ||
    (typeof FormData !== 'undefined' && body instanceof FormData) ||
    (typeof Blob !== 'undefined' && body instanceof Blob) ||
    body instanceof ArrayBuffer;
}

// Sends one request and gives the decoded JSON answer (an empty object when
// the answer is not JSON). A status outside 200-299 throws an Error whose
// message is the answer's `error`, plus " — " and the `hint` when present.
//   api('/api/status')
//   api('/api/server/command', {method: 'POST', body: {command: 'list'}})
export async function api(path, options) {
  const opts = options || {};
  const init = {method: opts.method || 'GET', headers: {}, credentials: 'same-origin'};
  if (opts.body !== undefined) {
    if (isRawBody(opts.body)) {
      init.body = opts.body;
    } else {
      init.body = JSON.stringify(opts.body);
      init.headers['Content-Type'] = 'application/json';
    }
  }
  // Work the panel may report progress on: the activity area looks at once.
  if (init.method !== 'GET' && typeof window !== 'undefined') window.dispatchEvent(new Event('cobbleden:work'));
  return answer(fetch(path, init));
}

// The decoded answer of a request already made (a fetch's promise), as
// `api` gives it.
export async function answer(request) {
  let res;
  try {
    res = await request;
  } catch (err) {
    throw new Error('The panel did not answer. Is Cobbleden still running?');
  }
  const text = await res.text().catch(() => '');
  return answerOf(res.status, res.headers.get('Content-Type') || '', text);
}

// The decoded answer of a finished request, or the thrown Error described
// at `api`.
function answerOf(status, type, text) {
  let data = {};
  if (type.includes('json') && text) {
    try { data = JSON.parse(text); } catch (_) { data = {}; }
  }
  if (status < 200 || status > 299) {
    let message = data && typeof data.error === 'string' && data.error
      ? data.error
      : (text.trim().split('\n')[0] || ('request failed with HTTP ' + status)).slice(0, 200);
    if (data && typeof data.hint === 'string' && data.hint) message += ' — ' + data.hint;
    const err = new Error(message);
    err.status = status;
    err.data = data;
    throw err;
  }
  return data && typeof data === 'object' ? data : {};
}

// Posts a file (or any Blob) as the raw request body and reports how much
// of it was sent: onProgress(sentBytes, totalBytes). Answers and errors as
// `api` gives them. fetch cannot report upload progress, hence the
// XMLHttpRequest.
//   apiUpload('/api/pro/world/import?name=x', file, {contentType: 'application/zip', onProgress})
export function apiUpload(path, body, options) {
  const opts = options || {};
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('cobbleden:work'));
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    xhr.withCredentials = true;
    if (opts.contentType) xhr.setRequestHeader('Content-Type', opts.contentType);
    if (opts.onProgress) {
      xhr.upload.onprogress = (event) => opts.onProgress(event.loaded, event.lengthComputable ? event.total : body.size);
    }
    xhr.onload = () => {
      try {
        resolve(answerOf(xhr.status, xhr.getResponseHeader('Content-Type') || '', xhr.responseText || ''));
      } catch (err) {
        reject(err);
      }
    };
    xhr.onerror = () => reject(new Error('The panel did not answer. Is Cobbleden still running?'));
    xhr.send(body);
  });
}

// Opens the console event stream and hands its decoded lines to onLines, a
// list at a time: every line that came in one read of the answer, oldest
// first. Events that are not valid JSON are skipped. The stream is read
// with fetch rather than EventSource, so that a flood of thousands of lines
// a second costs the page one task per read instead of one event per line.
// As EventSource does, it connects again after the stream's retry delay
// when the answer ends or the connection fails; after a refusal (too many
// streams open) it waits longer.
export function openConsoleStream(onLines) {
  if (typeof fetch !== 'function' || typeof TextDecoder === 'undefined') return null;
  let retryMs = 1500;
  const read = async () => {
    let refused = false;
    try {
      const answer = await fetch('/api/console/events', {headers: {Accept: 'text/event-stream'}, cache: 'no-store'});
      refused = !answer.ok || !answer.body;
      if (!refused) {
        const reader = answer.body.getReader();
        const decoder = new TextDecoder();
        const parse = eventStreamParser((ms) => { retryMs = ms; });
        for (;;) {
          const {value, done} = await reader.read();
          if (done) break;
          const lines = parse(decoder.decode(value, {stream: true}));
          if (lines.length) onLines(lines);
        }
      }
    } catch (_) { /* the connection failed: try again below */ }
    setTimeout(read, refused ? Math.max(retryMs, 10000) : retryMs);
  };
  read();
  return {};
}

// A parser of the event-stream format: given the text as it arrives, in
// pieces of any size, gives the decoded JSON of each complete message event
// (its data lines joined by line feeds), and reports "retry" delays.
export function eventStreamParser(onRetry) {
  let rest = '';
  let data = null;   // the data lines of the event being read
  let type = '';
  return (piece) => {
    const all = rest + piece;
    // A CR at the very end may be the first half of a CR LF.
    const limit = all.endsWith('\r') ? all.length - 2 : all.length - 1;
    const cut = limit < 0 ? -1 : Math.max(all.lastIndexOf('\n', limit), all.lastIndexOf('\r', limit));
    rest = all.slice(cut + 1);
    const out = [];
    if (cut < 0) return out;
    for (const line of all.slice(0, cut).split(/\r\n|\r|\n/)) {
      if (line === '') {
        if (data !== null && (type === '' || type === 'message')) {
          try {
            const value = JSON.parse(data.join('\n'));
            if (value && typeof value === 'object') out.push(value);
          } catch (_) { /* not JSON: skipped */ }
        }
        data = null;
        type = '';
        continue;
      }
      if (line.charCodeAt(0) === 58) continue;  // ":" starts a comment
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? '' : line.slice(colon + 1);
      if (value.charCodeAt(0) === 32) value = value.slice(1);
      if (field === 'data') { if (data === null) data = [value]; else data.push(value); }
      else if (field === 'event') type = value;
      else if (field === 'retry' && /^\d+$/.test(value)) onRetry(Number(value));
    }
    return out;
  };
}
