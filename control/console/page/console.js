// The device console: every part of the page is filled from vd_service's
// JSON API and kept up to date by its event stream (/api/events).
'use strict';

const TOKEN = document.querySelector('meta[name="vd-token"]').content;
const HOUR_MS = 3600 * 1000;

const $ = (id) => document.getElementById(id);

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else node.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children) {
    if (child !== null && child !== undefined) node.append(child);
  }
  return node;
}

function when(ms) {
  if (!ms) return '—';
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
         `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

// A path that breaks only after its slashes on a narrow screen.
function pathText(path) {
  const span = el('span', {className: 'path'});
  const parts = String(path).split('/');
  parts.forEach((part, i) => {
    span.append(part + (i < parts.length - 1 ? '/' : ''));
    if (i < parts.length - 1) span.append(el('wbr'));
  });
  return span;
}

// A table cell that names its column, for the narrow layout's lists.
function cell(label, attrs, ...children) {
  return el('td', Object.assign({'data-label': label}, attrs || {}), ...children);
}

function bytes(n) {
  if (n < 1024) return `${n} B`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

// ---- the API ----

async function getJson(name, params) {
  const query = new URLSearchParams(params || {}).toString();
  const res = await fetch(`/api/${name}${query ? '?' + query : ''}`, {
    headers: {'X-Vd-Token': TOKEN},
  });
  return res.json();
}

// Runs an operation; its progress lines go to onProgress, streamed log lines
// to onLines. Resolves with the final message {ok, kind, error, result}.
async function runOp(name, params, {onProgress, onLines, signal} = {}) {
  let res;
  try {
    res = await fetch(`/api/${name}`, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        'Accept': 'application/x-ndjson',
        'X-Vd-Token': TOKEN,
      },
      body: JSON.stringify(params || {}),
      signal,
    });
  } catch (e) {
    if (e.name === 'AbortError') throw e;
    return {ok: false, kind: 'failed', error: 'vd_service cannot be reached', result: {}};
  }
  if (!res.ok || !res.body) {
    const message = await res.json().catch(() => null);
    return message || {ok: false, kind: 'failed', error: `HTTP ${res.status}`, result: {}};
  }
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  let final = null;
  for (;;) {
    const {value, done} = await reader.read();
    if (done) break;
    buffer += decoder.decode(value, {stream: true});
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl).trim();
      buffer = buffer.slice(nl + 1);
      if (!line) continue;  // a keep-alive
      const message = JSON.parse(line);
      if ('progress' in message) {
        if (onProgress) onProgress(message.progress);
      } else if ('lines' in message) {
        if (onLines) onLines(message.lines);
      } else if ('ok' in message) {
        final = message;
      }
    }
  }
  return final || {ok: false, kind: 'failed', error: 'the answer ended early', result: {}};
}

// Runs an operation from a button: the button is disabled while it runs,
// its progress shows in `progressEl`. Resolves with the final message.
async function fromButton(button, name, params, progressEl) {
  const buttons = button ? [button] : [];
  buttons.forEach((b) => { b.disabled = true; b.setAttribute('aria-busy', 'true'); });
  progressEl.textContent = 'asking vd_service…';
  try {
    const message = await runOp(name, params, {onProgress: (t) => { progressEl.textContent = t; }});
    progressEl.textContent = message.ok ? '' : message.error;
    return message;
  } finally {
    buttons.forEach((b) => { b.disabled = false; b.removeAttribute('aria-busy'); });
  }
}

function showResult(node, ok, text) {
  node.className = `result ${ok ? 'ok' : 'failed'}`;
  node.textContent = '';
  if (typeof text === 'string') node.textContent = text;
  else node.append(text);
}

// ---- confirmation ----

function confirmAction(text, yesLabel) {
  const dialog = $('confirm');
  $('confirm-text').textContent = text;
  $('confirm-yes').textContent = yesLabel;
  return new Promise((resolve) => {
    const done = (value) => {
      $('confirm-yes').removeEventListener('click', yes);
      $('confirm-no').removeEventListener('click', no);
      dialog.removeEventListener('close', cancel);
      if (dialog.open) dialog.close();
      resolve(value);
    };
    const yes = () => done(true);
    const no = () => done(false);
    const cancel = () => done(false);
    $('confirm-yes').addEventListener('click', yes);
    $('confirm-no').addEventListener('click', no);
    dialog.addEventListener('close', cancel);
    dialog.showModal();
    $('confirm-no').focus();
  });
}

// ---- status ----

let status = null;
let runOpBusy = false;

function renderStatus(s) {
  status = s;
  markLive();
  const state = $('run-state');
  const name = s.state_name || 'unknown';
  state.textContent = name + (s.state_time_ms ? ` since ${when(s.state_time_ms)}` : '');
  state.dataset.state = name;
  $('polling').textContent = s.polling ? 'yes, waiting for a command' : 'no';
  $('last-contact').textContent = when(s.last_contact_ms);
  $('storage-root').textContent = s.storage.root + (s.storage.remembered ? '' : ' (not remembered yet)');
  $('storage-mode').textContent = s.storage.mode;
  const p = s.profile || {};
  $('card').textContent = p['card-present'] === 'true' ? `present at ${p['card-path'] || '?'}` : 'none';
  $('work-profile').textContent = p['work-profile-user']
    ? `user ${p['work-profile-user']}${p['org-owned'] === 'true' ? ', organisation-owned' : ''}` +
      `${p['deploy-permitted'] === 'true' ? ', deployment permitted' : ''}`
    : 'none';
  $('queue').textContent = s.queue.length === 0 ? 'none'
    : s.queue.map((q) => `${q.command}${q.delivered ? ' (being carried out)' : ''}`).join(', ');
  const versions = $('versions');
  versions.replaceChildren(...(s.versions.length
    ? s.versions.map((v) => el('li', {text: `${v.name}: ${v.version}`}))
    : [el('li', {text: 'none reported yet'})]));
  if (!runOpBusy) {
    $('start').disabled = s.state === 1;
    $('stop').disabled = s.state === 0;
  }
  $('secure-now').textContent = s.storage.mode === 'secure' ? 'on' : 'off';
  $('secure-mode').textContent = s.storage.mode === 'secure' ? 'Switch secure mode off…' : 'Switch secure mode on…';
  renderModules(s);
}

// ---- a lost stream ----

// When vd_service went out of reach; 0 while the stream is live.
let lostSince = 0;
const LIVE_FIELDS = ['run-state', 'polling', 'last-contact', 'queue'];

// Nothing from before the loss is shown as live: each live fact reads
// unknown, since when, until the stream is back and a status arrives.
function markStale() {
  if (!lostSince) lostSince = Date.now();
  const since = `unknown (no news from vd_service since ${when(lostSince)})`;
  for (const id of LIVE_FIELDS) $(id).textContent = since;
  $('run-state').dataset.state = 'unknown';
  document.body.classList.add('stale');
  const note = $('stale-note');
  note.hidden = false;
  note.textContent = `vd_service cannot be reached since ${when(lostSince)}: what the page shows is as it was then.`;
  $('start').disabled = true;
  $('stop').disabled = true;
}

function markLive() {
  lostSince = 0;
  document.body.classList.remove('stale');
  $('stale-note').hidden = true;
}

async function runState(button) {
  runOpBusy = true;
  $('start').disabled = true;
  $('stop').disabled = true;
  const message = await fromButton(button, button.dataset.op, {}, $('run-progress'));
  runOpBusy = false;
  if (message.ok) $('run-progress').textContent = `the daemon reports ${message.result.state === 1 ? 'running' : 'stopped'}`;
  if (status) renderStatus(status);
}

// ---- the device profile ----

async function loadProfile() {
  const message = await getJson('profile');
  if (!message.ok) return;
  const body = $('profile').tBodies[0];
  if (body.querySelector('input:focus')) return;  // someone is typing
  body.replaceChildren(...message.result.keys.map((k) => {
    const id = `profile-${k.key}`;
    const input = el('input', {type: 'text', id, value: k.value, spellcheck: 'false'});
    const save = el('button', {type: 'button', text: 'Set'});
    const note = el('span', {className: 'message', role: 'status'});
    const send = async () => {
      save.disabled = true;
      const m = await runOp('profile', {key: k.key, value: input.value});
      save.disabled = false;
      note.textContent = m.ok ? 'set' : m.error;
      note.className = m.ok ? 'note' : 'message';
    };
    save.addEventListener('click', send);
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') send(); });
    return el('tr', {},
      el('th', {scope: 'row'}, el('label', {for: id, text: k.key})),
      cell('Value', {}, input, ' ', save, ' ', note),
      cell('Meaning', {text: k.description}));
  }));
}

// ---- modules ----

// Values changed on the page and not saved yet: "module\u0000setting" -> value.
const edits = new Map();
let shape = '';

function key(module, setting) { return `${module}\u0000${setting}`; }

// The value shown for a setting: the page's edit, else the daemon's.
function editedValue(module, entry) {
  const k = key(module, entry.name);
  return edits.has(k) ? edits.get(k) : entry.value;
}

// Forgets every edit and unmarks the changed cards.
function forgetEdits() {
  edits.clear();
  document.querySelectorAll('#module-cards .card.changed').forEach((c) => c.classList.remove('changed'));
}

function controlId(mi, si) { return `setting-${mi}-${si}`; }

function settingControl(module, entry, id) {
  const value = editedValue(module, entry);
  let control;
  if (entry.type === 'boolean') {
    control = el('input', {type: 'checkbox', role: 'switch', id});
    control.checked = value === 'true';
  } else if (entry.type === 'list') {
    control = el('select', {id}, ...entry.list.map((choice, i) => el('option', {value: String(i), text: choice})));
    control.value = value;
  } else if (entry.type === 'int') {
    control = el('input', {type: 'number', id, step: '1', inputmode: 'numeric'});
    if (entry.range) { control.min = entry.range.min; control.max = entry.range.max; }
    control.value = value;
  } else {
    control = el('input', {type: 'text', id, spellcheck: 'false'});
    control.value = value;
  }
  control.dataset.module = module;
  control.dataset.setting = entry.name;
  const changed = () => {
    const now = entry.type === 'boolean' ? String(control.checked) : control.value;
    edits.set(key(module, entry.name), now);
    control.closest('.card').classList.add('changed');
  };
  control.addEventListener('input', changed);
  control.addEventListener('change', changed);
  return control;
}

function readControl(control, entry) {
  return entry.type === 'boolean' ? String(control.checked) : control.value;
}

function setControl(control, entry, value) {
  if (entry.type === 'boolean') control.checked = value === 'true';
  else control.value = value;
}

function renderModules(s) {
  const cards = $('module-cards');
  const modules = s.modules || [];
  $('modules-note').textContent = modules.length
    ? `The daemon's configuration of ${when(s.document_time_ms)}.`
    : 'The daemon has not sent its configuration yet.';
  const newShape = JSON.stringify(modules.map((m) => [m.name, m.entries.map((e) => [e.name, e.type, e.list])]));
  if (newShape === shape) {
    // Same modules and settings: new values, except where someone edits.
    modules.forEach((m, mi) => m.entries.forEach((entry, si) => {
      const control = $(controlId(mi, si));
      if (control && !edits.has(key(m.name, entry.name)) && document.activeElement !== control) {
        setControl(control, entry, entry.value);
      }
    }));
    modules.forEach((m, mi) => {
      const version = cards.querySelector(`#module-${mi} .version`);
      if (version) version.textContent = m.version ? `version ${m.version}` : '';
    });
    return;
  }
  shape = newShape;
  cards.replaceChildren(...modules.map((m, mi) => {
    const enableIndex = m.entries.findIndex((e) => e.name === 'Enable Module' && e.type === 'boolean');
    const heading = el('h3', {id: `module-${mi}-name`}, m.name, el('span', {className: 'version', text: m.version ? `version ${m.version}` : ''}));
    const card = el('article', {className: 'card', id: `module-${mi}`, 'aria-labelledby': `module-${mi}-name`}, heading);
    m.entries.forEach((entry, si) => {
      const id = controlId(mi, si);
      const control = settingControl(m.name, entry, id);
      const message = el('span', {className: 'message', id: `${id}-message`, role: 'alert'});
      control.setAttribute('aria-describedby', `${id}-message${entry.range ? ` ${id}-range` : ''}`);
      if (si === enableIndex) {
        heading.append(el('label', {className: 'switch-label', for: id}, control, 'enabled'));
        card.append(el('div', {className: 'setting', 'data-setting': entry.name}, message));
        return;
      }
      const row = el('div', {className: 'setting', 'data-setting': entry.name},
        el('label', {for: id, text: entry.name}), control,
        entry.range ? el('span', {className: 'range', id: `${id}-range`, text: `${entry.range.min} to ${entry.range.max} (default ${entry.range.default})`}) : null,
        message);
      card.append(row);
    });
    return card;
  }));
}

// The daemon's last document as the page has it, with the page's edits
// when `edited`.
function documentWithEdits(edited = true) {
  const document = {};
  for (const m of status.modules) {
    document[m.name] = {settings: m.entries.map((entry) => ({
      name: entry.name,
      type: entry.type,
      value: edited ? editedValue(m.name, entry) : entry.value,
      list: entry.list,
    }))};
  }
  return document;
}

function clearMessages() {
  document.querySelectorAll('#module-cards .message').forEach((m) => { m.textContent = ''; });
  document.querySelectorAll('#module-cards .setting.invalid').forEach((s) => s.classList.remove('invalid'));
  $('save-errors').replaceChildren();
}

// Puts each of the daemon's messages beside the setting it names; the
// problems of settings the change did not touch are listed apart.
function showSettingMessages(errors, notTaken, outstanding) {
  const unplaced = [];
  const place = (module, setting, text) => {
    const mi = status.modules.findIndex((m) => m.name === module);
    const si = mi < 0 ? -1 : status.modules[mi].entries.findIndex((e) => e.name === setting);
    const message = si < 0 ? null : $(`${controlId(mi, si)}-message`);
    if (!message) { unplaced.push(`${module ? module + ' / ' : ''}${setting ? setting + ': ' : ''}${text}`); return; }
    message.textContent = message.textContent ? `${message.textContent}; ${text}` : text;
    message.parentElement.classList.add('invalid');
  };
  for (const e of errors || []) place(e.module, e.setting, e.message);
  // A value put back without a word of why.
  for (const n of notTaken || []) if (!n.message) place(n.module, n.setting, `the daemon kept "${n.kept}" instead of "${n.asked}"`);
  const apart = (outstanding || []).map((o) => `still outstanding (not this change's): ${o.module ? o.module + ' / ' : ''}${o.setting ? o.setting + ': ' : ''}${o.message}`);
  $('save-errors').replaceChildren(...unplaced.concat(apart).map((t) => el('li', {text: t})));
}

// "MODULE / SETTING: "FROM" → "TO"", a choice by its text.
function changeText(c) {
  // The last change of a list too long to keep says how many more there were.
  if (c.module === '...') return memberText(c, 'setting');
  const from = memberText(c, 'from_choice') || memberText(c, 'from');
  const to = memberText(c, 'to_choice') || memberText(c, 'to');
  return `${memberText(c, 'module')} / ${memberText(c, 'setting')}: "${from}" → "${to}"`;
}

function showChanges(message, progressEl) {
  const changes = (message.result && message.result.changes) || [];
  const parts = changes.map(changeText);
  const summary = parts.length ? `changed ${parts.join('; ')}` : 'no setting changed';
  // What the daemon changed by itself while the change waited.
  const again = (c) => changes.some((d) => d.module === c.module && d.setting === c.setting);
  const meanwhile = ((message.result && message.result.changed_meanwhile) || [])
    .map((c) => `${changeText(c)} (${again(c) ? 'replaced by this change' : 'kept'})`);
  const aside = meanwhile.length ? `; the daemon changed meanwhile ${meanwhile.join('; ')}` : '';
  progressEl.textContent = message.ok ? `${summary}${parts.length && message.result.restarted ? '; the daemon restarted the changed modules' : ''}${aside}`
    : `${message.error}${parts.length ? ` (${summary})` : ''}${aside}`;
}

async function save() {
  if (!status || !status.modules.length) return;
  clearMessages();
  // Only the edited settings change: with its base, the document sent is
  // made again on the daemon's newest, whatever it changed since the page read it.
  const message = await fromButton($('save'), 'config-set', {document: JSON.stringify(documentWithEdits()), base: JSON.stringify(documentWithEdits(false))}, $('save-progress'));
  if (message.kind !== 'invalid' && message.result && 'changes' in message.result) {
    forgetEdits();
    const latest = await getJson('status');
    if (latest.ok) renderStatus(latest.result);
  }
  showSettingMessages(message.result && message.result.errors, message.result && message.result.not_taken, message.result && message.result.outstanding);
  showChanges(message, $('save-progress'));
}

function discard() {
  forgetEdits();
  clearMessages();
  $('save-progress').textContent = '';
  if (status) renderStatus(status);
}

async function reset() {
  if (!await confirmAction('Reset every setting of every module to its default?', 'Reset')) return;
  clearMessages();
  forgetEdits();
  const message = await fromButton($('reset'), 'reset', {}, $('save-progress'));
  showChanges(message, $('save-progress'));
}

async function fetchConfig(button, progressEl) {
  const message = await fromButton(button, 'config-get', {}, progressEl);
  if (message.ok) {
    progressEl.textContent = 'the daemon sent its configuration';
    return message.result.text;
  }
  return null;
}

async function loadDocument() {
  const text = await fetchConfig($('document-load'), $('document-progress'));
  if (text !== null) $('document-text').value = JSON.stringify(JSON.parse(text), null, 2);
}

async function sendDocument() {
  const message = await fromButton($('document-send'), 'config-set', {document: $('document-text').value}, $('document-progress'));
  showChanges(message, $('document-progress'));
  showSettingMessages(message.result && message.result.errors, message.result && message.result.not_taken, message.result && message.result.outstanding);
}

// ---- logs ----

let downloadPrefix = '/api/file?path=';

function fileLink(path) {
  return el('a', {href: downloadPrefix + encodeURIComponent(path), download: path.slice(path.lastIndexOf('/') + 1)}, pathText(path));
}

async function loadFiles() {
  const message = await getJson('files');
  if (!message.ok) return;
  const r = message.result;
  $('files-total').textContent = `${r.files.length} files, ${bytes(r.total_bytes)}${r.truncated ? ' (more than are listed)' : ''}`;
  lastFiles = r;
  $('files').tBodies[0].replaceChildren(...(r.files.length ? r.files.map((f) => el('tr', {},
    cell('File', {}, fileLink(f.path)),
    cell('Module', {text: f.module || '—'}),
    cell('Size', {className: 'num', text: bytes(f.size)}),
    cell('Changed', {text: when(f.mtime_ms)}))) : [el('tr', {}, el('td', {colspan: '4', text: `no files below ${r.folders.join(', ')}`}))]));
  const largest = Math.max(1, r.other.bytes, ...r.use.map((u) => u.bytes));
  const bar = (label, u) => el('li', {},
    el('span', {className: 'label'}, label),
    el('meter', {min: '0', max: String(largest), value: String(u.bytes), 'aria-label': `${typeof label === 'string' ? label : label.textContent}: ${bytes(u.bytes)}`}),
    el('span', {className: 'num', text: `${bytes(u.bytes)} in ${u.files} file${u.files === 1 ? '' : 's'}`}));
  $('disk-use').replaceChildren(...r.use.map((u) => bar(el('span', {}, `${u.module} (`, pathText(u.folder), ')'), u)), bar('other files', r.other));
  loadResources();
}

let lastFiles = null;
let logAbort = null;
const MAX_LOG_LINES = 5000;

// The priority of a threadtime line ("MM-DD hh:mm:ss.mmm  PID  TID P TAG: ...").
const PRIORITY = /^\d\d-\d\d \d\d:\d\d:\d\d\.\d+ +\d+ +\d+ ([VDIWEF]) /;

function appendLogLines(lines) {
  const pre = $('log-lines');
  const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  const nodes = lines.map((line) => {
    const m = PRIORITY.exec(line);
    return el('span', {className: m ? `line p-${m[1]}` : 'line', text: line + '\n'});
  });
  pre.append(...nodes);
  while (pre.childNodes.length > MAX_LOG_LINES) pre.firstChild.remove();
  if (atEnd) pre.scrollTop = pre.scrollHeight;
}

async function showLog() {
  if (logAbort) logAbort.abort();
  const abort = new AbortController();
  logAbort = abort;
  const filters = $('log-filter').value.trim().split(/\s+/).filter(Boolean);
  const follow = $('log-follow').checked;
  $('log-lines').replaceChildren();
  $('log-status').textContent = follow ? 'following the device log' : 'reading the device log';
  try {
    const message = await runOp('log', {filters, follow, tail: Number($('log-tail').value)},
      {onLines: appendLogLines, signal: abort.signal});
    if (logAbort === abort) $('log-status').textContent = message.ok ? `${message.result.count} lines` : message.error;
  } catch (e) {
    if (e.name !== 'AbortError' && logAbort === abort) $('log-status').textContent = 'the log stream ended';
  }
}

// ---- operations ----

function archiveResult(node, message, what) {
  if (message.ok) {
    showResult(node, true, el('span', {}, `${what}: `, fileLink(message.result.device_path)));
  } else {
    showResult(node, false, message.error);
  }
}

async function bugreport() {
  const message = await fromButton($('bugreport'), 'bugreport', {timeout: 600}, $('bugreport-progress'));
  archiveResult($('bugreport-result'), message, 'bug report');
}

async function backup() {
  const message = await fromButton($('backup'), 'backup', {timeout: 600}, $('backup-progress'));
  archiveResult($('backup-result'), message, 'backup');
}

async function switchSecureMode() {
  if (!status) return;
  const on = status.storage.mode !== 'secure';
  let question;
  if (on) {
    question = 'Switch secure mode on? The daemon then keeps its logs in the secure folder and removes the normal-mode logs.';
  } else {
    const backups = ((lastFiles && lastFiles.files) || []).filter((f) => /\/SecureBackup[^/]*\.zip$/.test(f.path));
    const total = backups.reduce((n, f) => n + f.size, 0);
    question = `Switch secure mode off? The daemon then removes every secure backup (${backups.length} here, ${bytes(total)}) and the secure log folder. This cannot be undone.`;
  }
  if (!await confirmAction(question, on ? 'Switch on' : 'Switch off')) return;
  const message = await fromButton($('secure-mode'), 'secure-mode', {secure: on}, $('secure-progress'));
  if (!message.ok) { showResult($('secure-result'), false, message.error); return; }
  const removed = message.result.removed || [];
  const files = removed.reduce((n, f) => n + f.files, 0);
  const size = removed.reduce((n, f) => n + f.bytes, 0);
  const list = el('ul', {className: 'plain'}, ...removed.map((f) => el('li', {}, pathText(f.folder), `: ${f.files} file${f.files === 1 ? '' : 's'}, ${bytes(f.bytes)} (${f.names.join(', ')}${f.files > f.names.length ? ', …' : ''})`)));
  showResult($('secure-result'), true, el('span', {},
    `secure mode ${message.result.secure ? 'on' : 'off'}; ${files ? `removed ${files} file${files === 1 ? '' : 's'}, ${bytes(size)}` : 'nothing was removed'}`,
    message.result.note ? ` (${message.result.note})` : '', files ? list : ''));
}

async function deleteLogs() {
  const select = $('delete-type');
  const label = select.options[select.selectedIndex].text;
  if (!await confirmAction(`Delete ${label}? This cannot be undone.`, 'Delete')) return;
  const message = await fromButton($('delete-logs'), 'delete-logs', {type: Number(select.value)}, $('delete-progress'));
  const removed = (message.result && message.result.removed) || [];
  const files = removed.reduce((n, f) => n + f.files, 0);
  const size = removed.reduce((n, f) => n + f.bytes, 0);
  showResult($('delete-result'), message.ok, message.ok
    ? `${label} deleted: ${files ? `removed ${files} file${files === 1 ? '' : 's'}, ${bytes(size)}` : 'nothing was there to remove'}`
    : message.error);
}

async function command(button) {
  const message = await fromButton(button, button.dataset.command, {}, $('command-progress'));
  showResult($('command-result'), message.ok,
    message.ok ? `${button.textContent}: done${'state' in message.result ? ` (state ${message.result.state})` : ''}` : message.error);
}

// ---- the history in words ----
// What was asked as a person would have typed it, and what the daemon
// answered as short lines. vdctl's control/vdctl/render_history.cpp keeps the
// same rules; tests/support/history_words.json holds the cases of both.

const STATE_NAMES = ['stopped', 'running', 'transition'];
const DELETE_WHAT = ['logs and backups', 'logs', 'backups'];

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// A value no rule knows, compact: a text as it is, a list's items between
// commas, an object's members as "key: value" in brackets.
function plainText(v) {
  if (Array.isArray(v)) return v.length ? v.map(plainText).join(', ') : 'none';
  if (isObject(v)) {
    const parts = Object.entries(v).map(([k, x]) => `${k}: ${plainText(x)}`);
    return parts.length ? `(${parts.join(', ')})` : 'none';
  }
  return v === null || v === undefined ? 'none' : String(v);
}

// A member as a text; '' when it is missing or null.
function memberText(object, key) {
  const v = isObject(object) ? object[key] : undefined;
  return v === null || v === undefined ? '' : plainText(v);
}

const stateName = (s) => (Number.isInteger(s) && STATE_NAMES[s]) || `state ${plainText(s)}`;

function deleteType(t) {
  return `type ${t}${DELETE_WHAT[t] ? ` (${DELETE_WHAT[t]})` : ''}`;
}

// The members of an object that the rules have not taken yet; what is left
// is shown as "key: value".
class Fields {
  constructor(object) { this.rest = Object.assign({}, isObject(object) ? object : {}); }
  has(key, type) {
    const v = this.rest[key];
    if (type === 'integer') return Number.isInteger(v);
    if (type === 'array') return Array.isArray(v);
    if (type === 'object') return isObject(v);
    return typeof v === type;
  }
  // The member when it is of `type`, taken out; else undefined, and it stays
  // for the fallback.
  take(key, type) {
    if (!this.has(key, type)) return undefined;
    const v = this.rest[key];
    delete this.rest[key];
    return v;
  }
  text(key) { return this.take(key, 'string'); }
  integer(key) { return this.take(key, 'integer'); }
  truth(key) { return this.take(key, 'boolean'); }
  array(key) { return this.take(key, 'array'); }
  object(key) { return this.take(key, 'object'); }
  left(out) { for (const [k, v] of Object.entries(this.rest)) out.push(`${k}: ${plainText(v)}`); }
}

// "MODULE / SETTING: " of {module, setting}; '' without a module.
function whereText(p) {
  const module = memberText(p, 'module');
  const setting = memberText(p, 'setting');
  return module ? `${module}${setting ? ` / ${setting}` : ''}: ` : '';
}

// "MODULE / SETTING: message", from {module, setting, message} or from the
// daemon's report {MODULE: {SETTING: message}}.
function problemLines(p, prefix, out) {
  if (isObject(p) && typeof p.message === 'string') {
    out.push(`${prefix}${whereText(p)}${p.message}`);
  } else if (isObject(p)) {
    for (const [module, settings] of Object.entries(p)) {
      if (!isObject(settings)) { out.push(`${prefix}${module}: ${plainText(settings)}`); continue; }
      for (const [setting, message] of Object.entries(settings)) out.push(`${prefix}${module} / ${setting}: ${plainText(message)}`);
    }
  } else {
    out.push(prefix + plainText(p));
  }
}

// "removed N files, SIZE from FOLDER: a, b (and 3 more)"
function removedLine(r) {
  if (!isObject(r) || typeof r.folder !== 'string') return `removed ${plainText(r)}`;
  const files = Number.isInteger(r.files) ? r.files : 0;
  const names = Array.isArray(r.names) ? r.names.map(plainText) : [];
  let line = `removed ${files} file${files === 1 ? '' : 's'}, ${bytes(Number.isInteger(r.bytes) ? r.bytes : 0)} from ${r.folder}`;
  if (names.length) line += `: ${names.join(', ')}`;
  if (names.length && files > names.length) line += ` (and ${files - names.length} more)`;
  return line;
}

function answerLines(answer, out) {
  const f = new Fields(answer);
  let v;
  if ((v = f.text('error')) !== undefined) out.push(v);
  for (const r of f.array('refused') || []) out.push(plainText(r));
  for (const n of f.array('not_taken') || []) out.push(`${whereText(n)}${memberText(n, 'message')} (asked "${memberText(n, 'asked')}", kept "${memberText(n, 'kept')}")`);
  for (const p of f.array('errors') || []) problemLines(p, '', out);
  for (const p of f.array('outstanding') || []) problemLines(p, 'still outstanding: ', out);
  if ((v = f.array('states')) && v.length) out.push(`run state: ${v.map(stateName).join(' → ')}`);
  if ((v = f.integer('state')) !== undefined) out.push(`run state now: ${stateName(v)}`);
  // A status the daemon reported: a bug report's, a backup's ...
  if (f.has('status', 'integer') || f.has('result', 'string')) {
    const status = f.integer('status');
    const result = f.text('result');
    const code = f.text('code');
    const time = f.integer('time_ms');
    const detail = f.text('detail');
    const device = f.text('device_path');
    const host = f.text('host_path');
    let line = result || '';
    const inside = [];
    if (status !== undefined && !line) line = `status ${status}`;
    else if (status !== undefined) inside.push(`status ${status}`);
    if (code) inside.push(`code ${code}`);
    if (time !== undefined) inside.push(`at ${when(time)}`);
    if (!line) line = 'status';
    if (inside.length) line += ` (${inside.join(', ')})`;
    const path = device || detail || '';
    if (path) line += `: ${path}`;
    out.push(line);
    if (host) out.push(`host path: ${host}`);
  }
  if ((v = f.integer('type')) !== undefined) out.push(deleteType(v));
  if ((v = f.integer('delete_status')) !== undefined) out.push(`delete status ${v}`);
  if ((v = f.truth('reset_done')) !== undefined) out.push(v ? 'reset done' : 'reset not done');
  if ((v = f.array('removed'))) {
    for (const r of v) out.push(removedLine(r));
    if (!v.length) out.push('nothing removed');
  }
  if ((v = f.truth('secure')) !== undefined) {
    let line = `secure mode ${v ? 'on' : 'off'}`;
    const changed = f.truth('changed');
    if (changed !== undefined) line += changed ? ', switched' : ', unchanged';
    if (f.truth('forced') === true) line += ', kept on by the API level or the work profile';
    out.push(line);
  }
  if (f.has('key', 'string') && f.has('value', 'string')) {
    const key = f.text('key');
    out.push(`${key} = ${f.text('value')}`);
  }
  if (f.truth('document_sent') === true) out.push('document sent');
  if (f.truth('restarted') === true) out.push('the changed modules restarted');
  for (const c of f.array('changes') || []) out.push(changeText(c));
  for (const c of f.array('changed_meanwhile') || []) out.push(`changed meanwhile by the daemon: ${changeText(c)}`);
  if ((v = f.object('configuration'))) answerLines(v, out);
  if ((v = f.text('note')) !== undefined) out.push(v);
  if ((v = f.text('not_kept')) !== undefined) out.push(`too large to keep (${v})`);
  f.left(out);
}

function requestWords(request) {
  const f = new Fields(request);
  const parts = [];
  const shown = (value) => value || '""';
  if (f.has('module', 'string') && f.has('setting', 'string') && f.has('value', 'string')) {
    const module = f.text('module');
    const setting = f.text('setting');
    parts.push(`${module} / ${setting} = ${shown(f.text('value'))}`);
  }
  if (f.has('key', 'string') && f.has('value', 'string')) {
    const key = f.text('key');
    parts.push(`${key} = ${shown(f.text('value'))}`);
  }
  let v;
  if ((v = f.integer('type')) !== undefined) parts.push(deleteType(v));
  if ((v = f.truth('secure')) !== undefined) parts.push(v ? 'on' : 'off');
  f.left(parts);
  return parts.join(', ');
}

// The words of one history entry: {request, changes, answer}, each answer
// line a fact that no change line or earlier answer line told already.
function entryWords(e) {
  const given = (v) => v !== null && v !== undefined;
  const changes = Array.isArray(e.changes) ? e.changes.map(changeText) : given(e.changes) ? [plainText(e.changes)] : [];
  const lines = [];
  if (e.operation === 'config problems' && isObject(e.answer)) problemLines(e.answer, '', lines);  // the daemon's report as it sent it
  else if (isObject(e.answer)) answerLines(e.answer, lines);
  else if (given(e.answer)) lines.push(plainText(e.answer));
  const answer = [];
  for (const line of lines) if (!changes.includes(line) && !answer.includes(line)) answer.push(line);
  const request = isObject(e.request) ? requestWords(e.request) : given(e.request) ? plainText(e.request) : '';
  return {request, changes, answer};
}

// Lines of text, each path in them breaking only after its slashes; none
// for no lines (an empty cell is left out of the narrow layout's lists).
function linesBlock(lines) {
  if (!lines.length) return null;
  return el('div', {className: 'lines'}, ...lines.map((line) => el('div', {},
    ...line.split(/(\/\S*)/).map((part, i) => (i % 2 ? pathText(part) : part)))));
}

// The history, a page at a time: the newest page follows new entries;
// older pages stay as they are until asked again.
const historyPages = [];  // the "before" id of each page shown after the newest
let historyOldest = 0;

async function loadHistory() {
  const limit = Number($('history-limit').value);
  const params = {limit: limit + 1};
  if (historyPages.length) params.before = historyPages[historyPages.length - 1];
  if (!$('history-reads').checked) params.reads = false;
  const message = await getJson('history', params);
  if (!message.ok) return;
  const all = message.result.entries;
  const more = all.length > limit;
  const entries = all.slice(more ? 1 : 0).reverse();  // newest first
  historyOldest = entries.length ? entries[entries.length - 1].id : 0;
  $('history-older').disabled = !more;
  $('history-newer').disabled = historyPages.length === 0;
  $('history-page').textContent = historyPages.length ? `page ${historyPages.length + 1} (older entries)` : 'the newest entries';
  $('history').tBodies[0].replaceChildren(...entries.map((e) => {
    const words = entryWords(e);
    const [day, time] = when(e.time_ms).split(' ');
    return el('tr', {},
      cell('When', {className: 'when'}, el('span', {text: day}), ' ', el('span', {text: time})),
      cell('Who', {className: 'name', text: e.who}),
      cell('Operation', {}, el('span', {className: 'name', text: e.operation}),
        words.request ? el('div', {className: 'request', text: words.request}) : null),
      cell('Outcome', {className: `name outcome-${e.outcome.replace(/ /g, '-')}`, text: e.outcome}),
      cell('What changed', {}, linesBlock(words.changes)),
      cell('The daemon answered', {}, linesBlock(words.answer)));
  }));
}

function historyOlder() {
  if (!historyOldest) return;
  historyPages.push(historyOldest);
  loadHistory();
}

function historyNewer() {
  historyPages.pop();
  loadHistory();
}

function historyFirstPage() {
  historyPages.length = 0;
  loadHistory();
}

// ---- resources ----

let samples = [];
let lastSampleMs = 0;
let resourcesBusy = false;
let chart = null;

function rangeMs() { return Number($('resource-range').value); }

function rangeText() {
  return $('resource-range').options[$('resource-range').selectedIndex].text;
}

async function loadResources(fresh) {
  if (resourcesBusy) return;
  resourcesBusy = true;
  try {
    if (fresh) { samples = []; lastSampleMs = 0; }
    const since = lastSampleMs || Date.now() - rangeMs();
    const message = await getJson('resources', {since_ms: since});
    if (!message.ok) return;
    const r = message.result;
    samples = samples.concat(r.samples);
    if (samples.length) lastSampleMs = samples[samples.length - 1].epoch_ms;
    const cutoff = Date.now() - rangeMs();
    samples = samples.filter((s) => s.epoch_ms >= cutoff);
    if (!r.installed && !samples.length) {
      $('resources-note').textContent = 'No resource plug-in (ResourceModule) is installed on this device.';
    } else if (!samples.length) {
      $('resources-note').textContent = `No samples of the ${rangeText()} in ${r.folder}${r.enabled === false ? ' (ResourceModule is not enabled)' : ''}.`;
    } else {
      $('resources-note').textContent = `${samples.length} samples of the ${rangeText()} from ${r.folder}` +
        `${r.interval_s ? `, every ${r.interval_s} s` : ''}.`;
    }
    drawChart();
  } finally {
    resourcesBusy = false;
  }
}

// Tick steps on the time axis, at whole minutes and hours of the clock.
const TIME_STEPS = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600].map((s) => s * 1000);

function clockLabel(ms, withSeconds) {
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return `${pad(d.getHours())}:${pad(d.getMinutes())}${withSeconds ? ':' + pad(d.getSeconds()) : ''}`;
}

function drawChart() {
  const end = Date.now(), start = end - rangeMs();
  const width = $('resource-chart').clientWidth || 600;
  const ticks = Math.max(3, Math.floor(width / 80));
  const step = TIME_STEPS.find((s) => rangeMs() / s <= ticks) || TIME_STEPS[TIME_STEPS.length - 1];
  const points = (value) => samples.filter((s) => typeof value(s) === 'number').map((s) => ({x: s.epoch_ms, y: value(s)}));
  const css = getComputedStyle(document.documentElement);
  const colour = (name) => css.getPropertyValue(name).trim();
  const datasets = [
    {label: 'CPU use (%)', data: points((s) => s.cpu_pct), borderColor: colour('--cpu'), yAxisID: 'pct'},
    {label: 'Memory used (%)', data: points((s) => s.memory_pct), borderColor: colour('--memory'), yAxisID: 'pct'},
    {label: 'Load, 1 minute', data: points((s) => s.load_1m), borderColor: colour('--load'), borderDash: [5, 3], yAxisID: 'load'},
  ];
  for (const d of datasets) Object.assign(d, {backgroundColor: d.borderColor, pointRadius: 0, borderWidth: 2, tension: 0});
  if (typeof Chart === 'undefined') {
    $('resources-note').textContent += ' (the chart script did not load)';
    return;
  }
  if (!chart) {
    chart = new Chart($('resource-chart'), {
      type: 'line',
      data: {datasets},
      options: {
        animation: false,
        parsing: false,
        normalized: true,
        maintainAspectRatio: false,
        interaction: {mode: 'nearest', axis: 'x', intersect: false},
        scales: {
          x: {
            type: 'linear',
            ticks: {callback: (v) => clockLabel(v, false)},
            // Ticks at whole steps of the clock, not at the range's edges.
            afterBuildTicks: (axis) => {
              const step = axis.options.ticks.stepSize || 600000;
              const offset = new Date().getTimezoneOffset() * 60000;
              const first = Math.ceil((axis.min - offset) / step) * step + offset;
              const ticks = [];
              for (let t = first; t <= axis.max; t += step) ticks.push({value: t});
              axis.ticks = ticks;
            },
          },
          pct: {type: 'linear', position: 'left', min: 0, max: 100, ticks: {callback: (v) => `${v}%`}},
          load: {type: 'linear', position: 'right', min: 0, suggestedMax: 1, grid: {drawOnChartArea: false}},
        },
        plugins: {
          legend: {position: 'bottom'},
          tooltip: {callbacks: {
            title: (items) => items.length ? when(items[0].parsed.x) : '',
            label: (item) => `${item.dataset.label}: ${item.parsed.y.toFixed(item.dataset.yAxisID === 'load' ? 2 : 1)}`,
          }},
        },
      },
    });
  } else {
    chart.data.datasets.forEach((d, i) => { d.data = datasets[i].data; });
  }
  Object.assign(chart.options.scales.x, {min: start, max: end});
  chart.options.scales.x.ticks.stepSize = step;
  chart.update('none');
  const last = samples[samples.length - 1];
  const fmt = (v, unit) => (typeof v === 'number' ? `${v.toFixed(1)}${unit}` : 'unknown');
  $('resource-summary').textContent = last
    ? `Last sample at ${when(last.epoch_ms)}: CPU ${fmt(last.cpu_pct, '%')}, memory ${fmt(last.memory_pct, '%')}, load ${fmt(last.load_1m, '')}.`
    : '';
}

// ---- live updates ----

function connect() {
  const events = new EventSource('/api/events');
  const connection = $('connection');
  events.addEventListener('open', () => {
    connection.textContent = 'live';
    connection.dataset.state = 'live';
  });
  events.addEventListener('error', () => {
    connection.textContent = 'connection lost; reconnecting…';
    connection.dataset.state = 'lost';
    markStale();
  });
  events.addEventListener('status', (e) => renderStatus(JSON.parse(e.data)));
  events.addEventListener('history', () => { if (!historyPages.length) loadHistory(); loadProfile(); });
  events.addEventListener('files', () => loadFiles());
}

function wire() {
  $('start').addEventListener('click', () => runState($('start')));
  $('stop').addEventListener('click', () => runState($('stop')));
  $('save').addEventListener('click', save);
  $('discard').addEventListener('click', discard);
  $('reset').addEventListener('click', reset);
  $('config-get').addEventListener('click', () => fetchConfig($('config-get'), $('save-progress')));
  $('document-load').addEventListener('click', loadDocument);
  $('document-send').addEventListener('click', sendDocument);
  $('log-apply').addEventListener('click', showLog);
  $('log-filter').addEventListener('keydown', (e) => { if (e.key === 'Enter') showLog(); });
  $('bugreport').addEventListener('click', bugreport);
  $('backup').addEventListener('click', backup);
  $('delete-logs').addEventListener('click', deleteLogs);
  document.querySelectorAll('[data-command]').forEach((b) => b.addEventListener('click', () => command(b)));
  $('history-limit').addEventListener('change', historyFirstPage);
  $('history-reads').addEventListener('change', historyFirstPage);
  $('history-older').addEventListener('click', historyOlder);
  $('history-newer').addEventListener('click', historyNewer);
  $('secure-mode').addEventListener('click', switchSecureMode);
  $('resource-range').addEventListener('change', () => loadResources(true));
  // The chart's time axis moves on even when no sample comes.
  setInterval(drawChart, 30000);
}

wire();
connect();
showLog();
