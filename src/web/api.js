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
  let res;
  try {
    res = await fetch(path, init);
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

// Opens the console event stream and hands every decoded line to onLine.
// Events that are not valid JSON are skipped; errors are left to the
// browser, which reconnects after the stream's retry delay.
export function openConsoleStream(onLine) {
  if (typeof EventSource === 'undefined') return null;
  const source = new EventSource('/api/console/events');
  source.onmessage = (event) => {
    let line;
    try { line = JSON.parse(event.data); } catch (_) { return; }
    if (line && typeof line === 'object') onLine(line);
  };
  source.onerror = () => {};
  return source;
}
