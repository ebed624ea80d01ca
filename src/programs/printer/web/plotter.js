// SPDX-License-Identifier: MIT
// A printer's plotter page: the plot watched as it goes (server-sent events), the driver's
// prompt answered, a file previewed on the printer's paper and plotted, the queue.
import { parsePlot, SheetView } from './drawing.js';

const root = document.getElementById('kora');
const base = root.dataset.base;
const session = root.dataset.session;
const $ = (id) => document.getElementById(id);

const liveView = new SheetView($('live-canvas'));
const previewView = new SheetView($('preview-canvas'));
const plots = new Map();       // job id -> parsed drawing, or a promise of one
let state = null;              // the printer, its media and jobs
let live = null;               // the plot as it goes
let liveJobShown = 0;
let upload = null;             // the file sent for a preview
let seenEvents = -1;
// For measuring: when each update was made on the server and when it was shown.
window.koraShown = [];

function clock(seconds) {
  if (seconds == null || !isFinite(seconds)) return '–';
  const s = Math.max(0, Math.round(seconds));
  const two = (n) => String(n).padStart(2, '0');
  return s >= 3600 ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`
                   : `${Math.floor(s / 60)}:${two(s % 60)}`;
}

async function answerOf(response) {
  const type = response.headers.get('Content-Type') || '';
  if (type.startsWith('application/json')) return response.json();
  if (response.status === 401 || response.status === 403) return { error: 'Not allowed: log in first.' };
  if (!response.ok) return { error: `The server answered ${response.status}.` };
  return { error: 'The server asks for a login first.' };
}

// Where the server asks for a login, the browser is asked once on a small request of its own,
// not in the middle of an upload.
let loggedIn = root.dataset.login !== 'yes';
async function ensureLogin() {
  if (loggedIn) return;
  const response = await fetch(base + '/login', { redirect: 'manual', credentials: 'same-origin' });
  loggedIn = response.type === 'opaqueredirect' || response.ok;
}

async function post(path, fields) {
  await ensureLogin();
  // PAPPL reads a form only under this exact type: no charset parameter.
  const response = await fetch(base + path, {
    method: 'POST', body: new URLSearchParams({ session, ...fields }).toString(), credentials: 'same-origin',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  });
  return answerOf(response);
}

function jobNamed(id) {
  return state?.jobs.find((j) => j.id === id);
}

function drawingOf(id) {
  if (!plots.has(id)) {
    plots.set(id, fetch(`${base}/drawing?job=${id}`).then(answerOf).then((d) => {
      if (d.error) { plots.delete(id); return null; }
      const plot = parsePlot(d);
      plots.set(id, plot);
      return plot;
    }, () => { plots.delete(id); return null; }));
  }
  return Promise.resolve(plots.get(id));
}

async function showLive() {
  const job = live?.job;
  const named = job ? jobNamed(job.id) : state?.jobs.find((j) => j.state === 'processing');
  let line = 'Nothing is being plotted.';
  if (job) {
    line = `Plotting ${named ? named.name : 'job ' + job.id}`;
    if (job.copies > 1) line += `, copy ${job.copy} of ${job.copies}`;
    line += '.';
  } else if (named) {
    line = `Preparing ${named.name}.`;
  }
  if (state && state.state === 'stopped') line += ' The printer is stopped.';
  $('job-line').textContent = line;

  const share = job && job.total ? job.done / job.total : 0;
  $('done-bar').value = share;
  $('done-share').textContent = job ? `${Math.floor(share * 100)} %` : '–';
  $('elapsed').textContent = job ? clock(job.elapsed) : '–';
  $('left').textContent = job ? clock(job.left) : '–';

  $('cancel-plot').hidden = !job || Boolean(live?.prompt);
  const attention = $('attention');
  if (live?.prompt) {
    $('prompt-words').textContent = live.prompt;
    attention.hidden = false;
  } else {
    attention.hidden = true;
  }

  if (!job) {
    // The last plot stays shown, as far as it went.
    const ended = live?.ended;
    if (ended && ended.id === liveJobShown) {
      liveView.progress(ended.done);
      const whole = ended.done === ended.total;
      $('done-bar').value = ended.total ? ended.done / ended.total : 0;
      $('done-share').textContent = `${Math.floor(100 * ended.done / Math.max(ended.total, 1))} %`;
      if (!named) $('job-line').textContent = whole ? 'The last plot was sent whole.' : 'The last plot ended early.';
      root.dataset.done = String(ended.done);
      root.dataset.ended = String(ended.id);
    }
    return;
  }
  const plot = await drawingOf(job.id);
  if (!plot || live?.job?.id !== job.id) return;
  const done = live.job.done;
  if (liveJobShown !== job.id) {
    liveView.show(plot, done);
    liveJobShown = job.id;
  } else {
    liveView.progress(done);
  }
  root.dataset.done = String(done);
  root.dataset.total = String(live.job.total);
  $('live-canvas').setAttribute('aria-label',
    `The drawing being plotted: ${plot.strokes} strokes, ${Math.floor(share * 100)} % sent`);
}

function showQueue() {
  const list = $('queue');
  const waiting = (state?.jobs || []).filter((j) => j.state !== 'processing' && j.id !== live?.job?.id);
  $('queue-empty').hidden = waiting.length > 0;
  const keep = new Set(waiting.map((j) => String(j.id)));
  for (const item of [...list.children]) if (!keep.has(item.dataset.job)) item.remove();
  for (const job of waiting) {
    if (list.querySelector(`[data-job="${job.id}"]`)) continue;
    const item = document.createElement('li');
    item.dataset.job = String(job.id);
    const canvas = document.createElement('canvas');
    canvas.className = 'kora-thumb';
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `Preview of ${job.name}`);
    const text = document.createElement('span');
    text.textContent = `${job.name} (job ${job.id}${job.user ? ', ' + job.user : ''}${job.state === 'held' ? ', held' : ''})`;
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    cancel.setAttribute('aria-label', `Cancel ${job.name}`);
    cancel.addEventListener('click', async () => {
      cancel.disabled = true;
      const a = await post('/cancel', { job: job.id });
      if (a.error) { $('send-message').textContent = a.error; cancel.disabled = false; }
    });
    item.append(canvas, text, cancel);
    list.append(item);
    drawingOf(job.id).then((plot) => { if (plot) new SheetView(canvas).show(plot, 0); });
  }
}

function fillMedia() {
  const select = $('media');
  if (select.options.length || !state) return;
  for (const m of state.media) {
    const o = document.createElement('option');
    o.value = m.name;
    o.textContent = `${m.label} (${Math.round(m.sheet.width_mm)} × ${Math.round(m.sheet.height_mm)} mm)`;
    select.append(o);
  }
}

async function refreshState() {
  try {
    const response = await fetch(base + '/state');
    state = await response.json();
  } catch (e) {
    return;
  }
  // The state holds the live part as it was: the stream's first event needs no second look.
  if (!live) live = state.live;
  seenEvents = Math.max(seenEvents, state.live.events);
  fillMedia();
  showQueue();
  await showLive();
}

function markReady() {
  if (state && !root.dataset.ready) root.dataset.ready = String(performance.now());
}

const events = new EventSource(base + '/live');
events.addEventListener('live', async (e) => {
  live = JSON.parse(e.data);
  $('connection').hidden = true;
  if (live.events !== seenEvents) {
    seenEvents = live.events;
    await refreshState();
  } else {
    await showLive();
  }
  if (live.changed) window.koraShown.push({ changed: live.changed, shown: Date.now(), done: live.job?.done ?? 0 });
  if (window.koraShown.length > 10000) window.koraShown.splice(0, 5000);
  markReady();
});
events.addEventListener('error', () => {
  $('connection').textContent = 'The connection to the printer was lost: trying again.';
  $('connection').hidden = false;
});

$('retry').addEventListener('click', async () => {
  const a = await post('/retry', {});
  if (a.error) $('prompt-words').textContent = a.error;
});
$('cancel-plot').addEventListener('click', async () => {
  if (!live?.job) return;
  const a = await post('/cancel', { job: live.job.id });
  if (a.error) $('job-line').textContent = a.error;
});
$('abort').addEventListener('click', async () => {
  if (!live?.job) return;
  const a = await post('/cancel', { job: live.job.id });
  if (a.error) $('prompt-words').textContent = a.error;
});

function choices() {
  return { media: $('media').value, fit: $('fit').checked ? '1' : '0', rotate: $('rotate').value, margin: $('margin').value };
}

function listItems(list, lines) {
  list.replaceChildren(...lines.map((n) => Object.assign(document.createElement('li'), { textContent: n })));
}

function showPreview(d) {
  const message = $('send-message');
  if (d.error) {
    message.textContent = d.error;
    $('preview').hidden = true;
    $('plot').disabled = true;
    return;
  }
  upload = d.upload;
  const plot = parsePlot(d);
  $('preview').hidden = false;
  previewView.show(plot, plot.requests);  // in its pens' colours: what goes to which pen
  const e = d.estimate;
  $('preview-strokes').textContent = String(e ? e.strokes : plot.strokes);
  $('preview-travel').textContent = e ? `${(e.pen_up_mm / 1000).toFixed(2)} m` : '–';
  $('preview-time').textContent = e ? clock(e.seconds) : '–';
  listItems($('preview-report'), d.report ?? []);
  listItems($('preview-notes'), d.notes);
  message.textContent = `${d.name}: ${plot.strokes} strokes on ${$('media').selectedOptions[0]?.textContent ?? 'the paper'}.`;
  $('plot').disabled = false;
  root.dataset.preview = String(plot.strokes);
}

async function sendFile() {
  const file = $('file').files[0];
  if (!file) return;
  $('plot').disabled = true;
  $('send-message').textContent = `Reading ${file.name}…`;
  const query = new URLSearchParams({ session, name: file.name, ...choices() });
  try {
    await ensureLogin();
    const response = await fetch(`${base}/upload?${query}`, {
      method: 'POST', body: file, credentials: 'same-origin',
      headers: { 'Content-Type': 'application/octet-stream' },
    });
    showPreview(await answerOf(response));
  } catch (e) {
    showPreview({ error: `The file could not be sent: ${e.message}` });
  }
}

async function previewAgain() {
  if (!upload) return sendFile();
  showPreview(await post('/preview', { upload, ...choices() }));
}

$('file').addEventListener('change', sendFile);
$('media').addEventListener('change', previewAgain);
$('fit').addEventListener('change', previewAgain);
$('rotate').addEventListener('change', previewAgain);
$('margin').addEventListener('change', previewAgain);
$('send-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  if (!upload) return;
  $('plot').disabled = true;
  const a = await post('/plot', { upload, copies: $('copies').value, ...choices() });
  if (a.error) {
    $('send-message').textContent = a.error;
    $('plot').disabled = false;
    return;
  }
  upload = null;
  $('send-message').textContent = `Sent as job ${a.job}.`;
  $('preview').hidden = true;
  $('file').value = '';
  root.dataset.sent = String(a.job);
});

$('login').hidden = root.dataset.login !== 'yes';
window.addEventListener('resize', () => { liveView.redraw(); previewView.redraw(); });
refreshState().then(markReady);
