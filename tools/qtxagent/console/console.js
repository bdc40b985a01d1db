// The trace console page: the agent's events live (or a recording), filters,
// steering of the clients' scope levels, rates and drops.
//
// The page's thread only draws: a worker (this same script) keeps the
// connection, parses the agent's batches, holds the last max_events events
// and filters them, and hands the page just the rows on screen. The rows are
// drawn once per animation frame into a fixed pool of row elements (fixed row
// height, one spacer gives the scroll height), so the DOM stays the same size
// and the page keeps painting whatever the event rate.
'use strict';

// ---- The worker: the connection, the held events, the filters ----------------
// It takes every message of the agent, holds the last max_events events and
// the rows that pass the filters, and gives the page only what it shows.
function worker() {
  const KIND_BIT = { entry: 0x01, exit: 0x02, trace: 0x04, hex: 0x08, error: 0x10, warning: 0x20 };
  const OTHER_BIT = 0x40; // time, lost and unknown kinds
  const ROW_TEXT = 400; // characters of a text in its row; the detail shows all
  const pad = (n, w) => String(n).padStart(w, '0');
  const post = (m) => self.postMessage(m);

  // seq: an event's position in what was taken since the last hello;
  // ring[seq % cap] holds it while seq >= total - cap.
  let cap = 100000;
  let ring = new Array(cap);
  let total = 0;
  let received = 0; // since the page was loaded, across connections
  let gen = 0; // changes when the held events are replaced
  let view = []; // the seqs that pass the filters, from viewHead on
  let viewHead = 0;
  let trimmed = 0; // rows that left the top since the page last took rows
  let paused = false;
  let pausedNew = 0;
  let newProcesses = [];
  const seenProcesses = new Set();
  const watches = [];
  let filter = { text: '', re: null, mask: 0x7f, process: '', scope: '', prefix: false };

  function passes(ev) {
    if (!(filter.mask & (KIND_BIT[ev.k] || OTHER_BIT))) return false;
    if (filter.process && ev.p !== filter.process) return false;
    if (filter.scope && (filter.prefix ? !ev.s.startsWith(filter.scope) : ev.s !== filter.scope)) return false;
    if (filter.re) return filter.re.test(ev.x) || filter.re.test(ev.s);
    if (filter.text) return ev.x.toLowerCase().includes(filter.text) || ev.s.toLowerCase().includes(filter.text);
    return true;
  }

  function take(events) {
    for (let i = 0; i < events.length; i++) {
      const ev = events[i];
      if (typeof ev.x !== 'string') ev.x = ev.x === undefined ? '' : String(ev.x);
      if (typeof ev.s !== 'string') ev.s = ev.s === undefined ? '' : String(ev.s);
      if (!seenProcesses.has(ev.p)) {
        seenProcesses.add(ev.p);
        newProcesses.push(ev.p);
      }
      const seq = total++;
      ring[seq % cap] = ev;
      if (watches.length) {
        for (const w of watches) {
          if (w.seq < 0 && ev.x.includes(w.text)) Object.assign(w, { seq, gen, arrived: Date.now(), t: ev.t });
        }
      }
      if (paused) pausedNew++;
      else if (passes(ev)) view.push(seq);
    }
    received += events.length;
    const oldest = total - cap;
    if (oldest > 0) {
      const head = viewHead;
      while (viewHead < view.length && view[viewHead] < oldest) viewHead++;
      trimmed += viewHead - head;
      if (viewHead > 65536 && viewHead * 2 > view.length) {
        view = view.slice(viewHead);
        viewHead = 0;
      }
    }
  }

  function rebuild() {
    view = [];
    viewHead = 0;
    trimmed = 0;
    for (let seq = Math.max(0, total - cap); seq < total; seq++) {
      if (passes(ring[seq % cap])) view.push(seq);
    }
    pausedNew = 0;
  }

  function info() {
    const out = {
      op: 'info', gen, held: Math.min(total, cap), shown: view.length - viewHead, received, pausedNew,
      processes: newProcesses, watches: watches.filter((w) => w.seq >= 0 && !w.told),
    };
    for (const w of out.watches) w.told = true;
    newProcesses = [];
    return out;
  }

  function fmtTime(micros) {
    const d = new Date(micros / 1000);
    return pad(d.getHours(), 2) + ':' + pad(d.getMinutes(), 2) + ':' + pad(d.getSeconds(), 2) + '.' +
      pad(d.getMilliseconds(), 3);
  }

  const asciiOf = (bytes) => bytes.map((b) => {
    const c = parseInt(b, 16);
    return c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : '.';
  }).join('');

  // "de ad 41" -> "de ad 41  ..A"
  const hexView = (x) => x + '  ' + asciiOf(x.split(' ').filter(Boolean));

  function hexDump(x) {
    const bytes = x.split(' ').filter(Boolean);
    const out = [];
    for (let i = 0; i < bytes.length; i += 16) {
      const part = bytes.slice(i, i + 16);
      out.push(pad(i.toString(16), 4) + '  ' + part.join(' ').padEnd(48) + '  ' + asciiOf(part));
    }
    return out.join('\n');
  }

  // The rows from first on (the last ones that fit when following).
  function rows(m) {
    const shown = view.length - viewHead;
    const first = m.follow ? Math.max(0, shown - m.fit) : Math.min(m.first, Math.max(0, shown - 1));
    const out = [];
    for (let i = first; i < shown && out.length < m.count; i++) {
      const seq = view[viewHead + i];
      const ev = ring[seq % cap];
      const text = ev.k === 'hex' ? hexView(ev.x) : ev.x;
      out.push([seq, KIND_BIT[ev.k] || ev.k === 'time' || ev.k === 'lost' ? ev.k : 'other', fmtTime(ev.t), ev.p,
        ev.th, ev.s, ev.k, text.length > ROW_TEXT ? text.slice(0, ROW_TEXT) + '\u2026' : text]);
    }
    const reply = { op: 'rows', gen, first, shown, trimmed, rows: out };
    trimmed = 0;
    return reply;
  }

  function detail(seq) {
    if (seq < 0 || seq >= total || seq < total - cap) return '';
    const ev = ring[seq % cap];
    return fmtTime(ev.t) + '  ' + ev.p + ' #' + ev.c + '  thread ' + ev.th + '  ' + ev.s +
      (ev.id !== undefined ? ' (id ' + ev.id + ')' : '') + '  ' + ev.k + '  serial ' + ev.n +
      (ev.ts !== undefined ? '  client time ' + ev.ts : '') + '\n' + (ev.k === 'hex' ? hexDump(ev.x) : ev.x);
  }

  // The serials of the rows that pass the filters, as ranges: "1-500,777".
  function selection() {
    const out = [];
    let start = -1;
    let prev = -1;
    for (let i = viewHead; i < view.length; i++) {
      const n = ring[view[i] % cap].n;
      if (start >= 0 && n === prev + 1) {
        prev = n;
        continue;
      }
      if (start >= 0) out.push(start === prev ? String(start) : start + '-' + prev);
      start = prev = n;
    }
    if (start >= 0) out.push(start === prev ? String(start) : start + '-' + prev);
    return out.join(',');
  }

  function scopeNames() {
    const names = new Set();
    for (let seq = Math.max(0, total - cap); seq < total; seq++) names.add(ring[seq % cap].s);
    return [...names];
  }

  // ---- The connection
  const token = new URLSearchParams(self.location.search).get('token');
  const url = (self.location.protocol === 'https:' ? 'wss://' : 'ws://') + self.location.host + '/ws' +
    (token ? '?token=' + encodeURIComponent(token) : '');
  let ws = null;
  let attempt = 0;

  function connect() {
    post({ op: 'state', state: attempt ? 'reconnecting' : 'connecting',
      text: attempt ? 'reconnecting (attempt ' + attempt + ')' : 'connecting' });
    let sock;
    try {
      sock = new WebSocket(url);
    } catch (e) {
      retry();
      return;
    }
    ws = sock;
    sock.onmessage = (e) => {
      if (ws === sock) onMessage(e.data);
    };
    sock.onclose = () => {
      if (ws !== sock) return;
      ws = null;
      retry();
    };
  }

  // Backoff: 0.5 s doubling up to 10 s; a hello starts again from the bottom.
  function retry() {
    const delay = Math.min(10000, 500 * 2 ** Math.min(attempt, 5));
    attempt++;
    post({ op: 'state', state: 'reconnecting', text: 'agent gone: reconnecting in ' + delay / 1000 + ' s' });
    setTimeout(connect, delay);
  }

  function onMessage(data) {
    let m;
    try {
      m = JSON.parse(data);
    } catch (e) {
      post({ op: 'msg', m: { type: 'bad' } });
      return;
    }
    if (m.type === 'hello') {
      attempt = 0;
      cap = Number(m.max_events) > 0 ? Number(m.max_events) : 100000;
      ring = new Array(cap);
      total = 0;
      gen++;
      seenProcesses.clear();
      rebuild();
      post({ op: 'msg', m });
      post(info());
    } else if (m.type === 'batch') {
      if (Array.isArray(m.events) && m.events.length) take(m.events);
      m.events = undefined;
      post({ op: 'msg', m });
      post(info());
    } else {
      post({ op: 'msg', m });
    }
  }

  self.onmessage = (e) => {
    const m = e.data;
    switch (m.op) {
      case 'send':
        if (ws && ws.readyState === WebSocket.OPEN) ws.send(m.data);
        else post({ op: 'msg', m: { type: 'answer', id: m.id, ok: false, error: 'not connected to the agent' } });
        break;
      case 'filter':
        filter = m.filter;
        if (m.source !== undefined) {
          try {
            filter.re = new RegExp(m.source, m.flags);
          } catch (err) {
            filter.re = null;
          }
        }
        rebuild();
        post(info());
        break;
      case 'pause':
        paused = m.on;
        if (!paused) rebuild();
        post(info());
        break;
      case 'rows': post(rows(m)); break;
      case 'detail': post({ op: 'detail', seq: m.seq, text: detail(m.seq) }); break;
      case 'selection': post({ op: 'selection', id: m.id, ranges: selection(), count: view.length - viewHead }); break;
      case 'scopeNames': post({ op: 'scopeNames', names: scopeNames() }); break;
      case 'watch': watches.push({ text: m.text, seq: -1, gen: -1, arrived: 0, t: 0, told: false }); break;
      default: break;
    }
  };
  connect();
}

// ---- The page ------------------------------------------------------------------
function page() {
  const ROW_H = 18; // px, the --row of console.css
  const BITS = [
    [0x01, 'E', 'entry'], [0x02, 'X', 'exit'], [0x04, 'T', 'trace'],
    [0x08, 'H', 'hex dump'], [0x10, '!', 'error'], [0x20, 'W', 'warning'],
  ];
  const TREE_SCOPES_SHOWN = 300; // scopes listed per client; the search box narrows
  const AUTO_COLLAPSE = 100; // clients with more scopes start collapsed
  const RELIST_AFTER = [1000, 4000]; // ms after a client appeared: its scopes are asked again
  const AGENT_LINES = 200;
  const NOISY = 10;

  // What the next animation frame has to draw.
  let rowsDirty = true;
  let treeDirty = false;
  let statsDirty = false;
  let sparksDirty = false;
  let statusDirty = true;
  let linesDirty = false;
  let clientsDirty = false;

  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const hex2 = (n) => '0x' + (n >>> 0).toString(16).padStart(2, '0');
  const button = (cls, text, title) => {
    const b = el('button', cls, text);
    b.type = 'button';
    if (title) b.title = title;
    return b;
  };
  const input = (cls, placeholder, value) => {
    const i = el('input', cls);
    i.placeholder = placeholder;
    i.value = value;
    return i;
  };
  const sparkCanvas = () => {
    const c = el('canvas', 'spark');
    c.width = 60;
    c.height = 14;
    return c;
  };
  // A row of the tree, with what it stands for in its data attributes.
  const treeRow = (cls, data) => {
    const row = el('div', cls);
    Object.assign(row.dataset, data);
    return row;
  };

  const token = new URLSearchParams(location.search).get('token');
  const withToken = (path) =>
    token ? path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token) : path;

  const work = new Worker(withToken('console.js'));
  const tell = (m) => work.postMessage(m);
  const replies = new Map(); // op -> what waits for the worker's answer

  // What the worker holds (its latest info).
  const held = { gen: 0, held: 0, shown: 0, received: 0, pausedNew: 0 };
  const seenProcesses = new Set();
  const watches = new Map(); // text -> {seq, gen, arrived, t, shown}
  let paused = false;
  let follow = true;
  let selected = -1;

  // ---- Filters -------------------------------------------------------------
  const filterBox = $('filter');
  const scopeBox = $('scope-filter');
  const clientSelect = $('client-filter');

  function readFilters() {
    const text = filterBox.value.trim();
    const f = { text: '', re: null, mask: 0, process: clientSelect.value, scope: '', prefix: false };
    const m = /^\/(.*)\/([a-z]*)$/s.exec(text);
    let source;
    let flags;
    filterBox.classList.remove('bad');
    filterBox.title = 'text, or /regular expression/flags';
    if (m && m[1]) {
      flags = m[2].replace(/[gy]/g, '');
      try {
        new RegExp(m[1], flags); // eslint-disable-line no-new
        source = m[1];
      } catch (e) {
        filterBox.classList.add('bad');
        filterBox.title = String(e.message || e);
      }
    } else {
      f.text = text.toLowerCase();
    }
    for (const box of document.querySelectorAll('#levels input')) if (box.checked) f.mask |= Number(box.dataset.bit);
    const scope = scopeBox.value.trim();
    f.prefix = scope.endsWith('*');
    f.scope = f.prefix ? scope.slice(0, -1) : scope;
    tell({ op: 'filter', filter: f, source, flags });
  }

  let filterTimer = 0;
  const readSoon = () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(readFilters, 120);
  };
  filterBox.addEventListener('input', readSoon);
  scopeBox.addEventListener('input', readSoon);
  scopeBox.addEventListener('focus', () => {
    // The names are listed only while the box is in use: a client may have
    // thousands of scopes.
    replies.set('scopeNames', (names) => {
      if (document.activeElement !== scopeBox) return;
      const all = new Set(names);
      for (const p of processes.values()) for (const s of p.scopes.keys()) all.add(s);
      $('scope-names').replaceChildren(...[...all].sort().slice(0, 2000).map((n) => {
        const o = document.createElement('option');
        o.value = n;
        return o;
      }));
    });
    tell({ op: 'scopeNames' });
  });
  scopeBox.addEventListener('blur', () => $('scope-names').replaceChildren());
  clientSelect.addEventListener('change', readFilters);
  for (const box of document.querySelectorAll('#levels input')) box.addEventListener('change', readFilters);

  function setScopeFilter(name) {
    scopeBox.value = scopeBox.value === name ? '' : name;
    readFilters();
  }

  // ---- The log view ------------------------------------------------------
  const vp = $('viewport');
  const spacer = $('spacer');
  const rowsEl = $('rows');
  const detail = $('detail');
  let vpHeight = 0;
  let spacerH = -1;
  let programmaticTop = -1;
  const pool = [];
  let wantRows = true; // the rows on screen may have changed
  let asked = false; // a request for rows is with the worker
  let got = null; // the worker's latest rows

  function sizePool() {
    vpHeight = vp.clientHeight;
    const want = Math.ceil(vpHeight / ROW_H) + 1;
    while (pool.length < want) {
      const row = el('div', 'row');
      const cells = ['c-time', 'c-client', 'c-thread', 'c-scope', 'c-level', 'c-text'].map((c) => {
        const span = el('span', c);
        row.appendChild(span);
        return span;
      });
      row.dataset.i = String(pool.length);
      row.hidden = true;
      rowsEl.appendChild(row);
      pool.push({ row, cells, seq: -1, gen: -1, sel: false, key: null });
    }
    while (pool.length > want) pool.pop().row.remove();
    wantRows = true;
  }

  function askRows() {
    asked = true;
    wantRows = false;
    const fit = Math.floor(vpHeight / ROW_H);
    tell({ op: 'rows', first: Math.floor(vp.scrollTop / ROW_H), count: pool.length, fit,
      follow: follow && !paused });
  }

  function renderRows() {
    rowsDirty = false;
    const r = got;
    if (!r) return;
    const h = r.shown * ROW_H;
    if (h !== spacerH) {
      spacer.style.height = h + 'px';
      spacerH = h;
    }
    if (follow && !paused) {
      const top = Math.max(0, h - vpHeight);
      if (vp.scrollTop !== top) {
        vp.scrollTop = top;
        programmaticTop = vp.scrollTop;
      }
    } else if (r.trimmed) {
      // Keep the rows on screen where they are while older ones leave.
      vp.scrollTop = Math.max(0, vp.scrollTop - r.trimmed * ROW_H);
      programmaticTop = vp.scrollTop;
      r.trimmed = 0;
    }
    const first = Math.floor(vp.scrollTop / ROW_H);
    if (first !== r.first && !(follow && !paused)) wantRows = true; // scrolled since: ask again
    rowsEl.style.transform = 'translateY(' + r.first * ROW_H + 'px)';
    for (let i = 0; i < pool.length; i++) {
      const p = pool[i];
      const row = r.rows[i];
      if (!row) {
        if (p.seq >= 0 || !p.row.hidden) {
          p.seq = -1;
          p.row.hidden = true;
        }
        continue;
      }
      const sel = row[0] === selected;
      if (p.key === row && p.gen === r.gen && p.sel === sel) continue;
      p.key = row;
      p.seq = row[0];
      p.gen = r.gen;
      p.sel = sel;
      p.row.hidden = false;
      p.row.className = 'row k-' + row[1] + (sel ? ' sel' : '');
      for (let c = 0; c < 6; c++) {
        if (p.cells[c].textContent !== row[c + 2]) p.cells[c].textContent = row[c + 2];
      }
    }
    if (watches.size) {
      for (const w of watches.values()) {
        if (w.seq < 0 || w.shown || w.gen !== r.gen) continue;
        if (r.rows.some((row) => row[0] === w.seq)) w.shown = Date.now();
      }
    }
  }

  vp.addEventListener('scroll', () => {
    if (vp.scrollTop !== programmaticTop) {
      follow = vp.scrollTop + vpHeight >= spacerH - ROW_H;
      programmaticTop = -1;
      wantRows = true;
    }
  }, { passive: true });

  rowsEl.addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (!row) return;
    const p = pool[Number(row.dataset.i)];
    if (!p || p.seq < 0) return;
    selected = p.seq;
    replies.set('detail', (text) => {
      detail.textContent = text;
    });
    tell({ op: 'detail', seq: p.seq });
    rowsDirty = true;
  });

  const pauseButton = $('pause');
  function setPaused(on) {
    paused = on;
    pauseButton.textContent = on ? 'resume' : 'pause';
    pauseButton.classList.toggle('on', on);
    if (!on) follow = true;
    tell({ op: 'pause', on });
    statusDirty = true;
  }
  pauseButton.addEventListener('click', () => setPaused(!paused));

  // ---- The worker's messages -------------------------------------------------
  let state = 'connecting';
  let mode = '';
  let nextCommand = 1;
  const answers = new Map();
  let droppedBatches = 0;
  let droppedEvents = 0;
  let messages = 0;

  function setState(s, text) {
    state = s;
    const conn = $('conn');
    conn.className = 'badge conn-' + s;
    conn.textContent = text || s;
    if (s === 'reconnecting') {
      for (const p of processes.values()) p.live.clear();
      for (const cb of answers.values()) cb({ ok: false, error: 'the connection to the agent closed' });
      answers.clear();
      mode = '';
      treeDirty = true;
    }
  }

  work.onmessage = (e) => {
    const m = e.data;
    switch (m.op) {
      case 'state': setState(m.state, m.text); break;
      case 'msg': onMessage(m.m); break;
      case 'info':
        Object.assign(held, m);
        for (const p of m.processes) seenProcesses.add(p);
        if (m.processes.length) clientsDirty = true;
        for (const w of m.watches) {
          const mine = watches.get(w.text);
          if (mine && mine.seq < 0) Object.assign(mine, { seq: w.seq, gen: w.gen, arrived: w.arrived, t: w.t });
        }
        wantRows = statusDirty = true;
        break;
      case 'rows':
        got = m;
        asked = false;
        rowsDirty = true;
        break;
      default: {
        const cb = replies.get(m.op);
        replies.delete(m.op);
        if (cb) cb(m.op === 'detail' ? m.text : m.op === 'scopeNames' ? m.names : m);
        break;
      }
    }
  };

  function send(line, onAnswer) {
    if (mode !== 'live') {
      if (onAnswer) onAnswer({ ok: false, error: 'not connected to a live agent' });
      return false;
    }
    const id = nextCommand++;
    if (onAnswer) answers.set(id, onAnswer);
    tell({ op: 'send', id, data: JSON.stringify({ type: 'command', id, line }) });
    return true;
  }

  function onMessage(m) {
    messages++;
    switch (m.type) {
      case 'hello': onHello(m); break;
      case 'batch': onBatch(m); break;
      case 'stats': onStats(m); break;
      case 'answer': onAnswer(m); break;
      case 'bad': agentLine({ event: 'error', text: 'a message from the agent is not JSON' }, true); break;
      default: break;
    }
  }

  function onHello(m) {
    mode = m.mode === 'replay' ? 'replay' : 'live';
    document.body.classList.toggle('replay', mode === 'replay');
    setState(mode, mode === 'replay' ? 'recording' : 'live');
    selected = -1;
    detail.textContent = '';
    follow = true;
    processes.clear();
    $('tree').replaceChildren();
    rates.clear();
    drops.clear();
    droppedBatches = droppedEvents = 0;
    seenProcesses.clear();
    for (const c of m.clients || []) clientConnected(c.process, c.client);
    clientsDirty = treeDirty = statsDirty = statusDirty = true;
  }

  function onBatch(m) {
    if (Array.isArray(m.lines)) {
      for (const line of m.lines) {
        let l = line;
        if (typeof l === 'string') {
          try {
            l = JSON.parse(l);
          } catch (e) {
            l = { event: 'line', text: line };
          }
        }
        if (l && typeof l === 'object') handleLine(l);
      }
    }
    if (typeof m.dropped_batches === 'number') droppedBatches = m.dropped_batches;
    if (typeof m.dropped_events === 'number') droppedEvents = m.dropped_events;
    statusDirty = true;
  }

  function onAnswer(m) {
    const cb = answers.get(m.id);
    answers.delete(m.id);
    if (!m.ok) agentLine({ event: 'error', text: m.error || 'refused' }, true);
    if (cb) cb(m);
  }

  // ---- Clients, scopes, callbacks ----------------------------------------
  // By process name: commands address a client by its name.
  const processes = new Map();

  function proc(name) {
    let p = processes.get(name);
    if (!p) {
      p = {
        name, live: new Set(), numbers: new Set(), scopes: new Map(), callbacks: new Map(),
        collapsed: false, userCollapsed: false, persist: '', els: null, shownKey: '',
      };
      processes.set(name, p);
      clientsDirty = true;
    }
    return p;
  }

  function clientConnected(name, number) {
    const p = proc(name);
    const fresh = p.live.size === 0;
    p.live.add(number);
    p.numbers.add(number);
    if (fresh && mode === 'live') {
      // A client that comes again (a restarted process) lists its scopes and
      // levels anew: what the last one had is not shown as its own.
      p.scopes.clear();
      p.callbacks.clear();
      p.persist = '';
      p.shownKey = '\u0002';
      listAgain(p);
      send('@' + name + ' callbacks');
      // A plugin's scopes come when its library is loaded, often after the
      // client connected, and may stay quiet: the list is asked again soon.
      for (const delay of RELIST_AFTER) {
        setTimeout(() => {
          if (p.live.has(number) && mode === 'live') listAgain(p);
        }, delay);
      }
    }
    treeDirty = true;
  }

  function listAgain(p) {
    send('@' + p.name + ' scopes');
  }

  function scopeOf(p, name) {
    let s = p.scopes.get(name);
    if (!s) {
      s = { name, id: 0, level: undefined, pending: undefined, el: null };
      p.scopes.set(name, s);
      if (!p.userCollapsed && p.scopes.size > AUTO_COLLAPSE) p.collapsed = true;
    }
    return s;
  }

  function handleLine(l) {
    const name = l.process;
    switch (l.event) {
      case 'connected':
        if (name !== undefined) clientConnected(name, l.client);
        break;
      case 'disconnected':
        if (name !== undefined) {
          const p = proc(name);
          p.live.delete(l.client);
          treeDirty = true;
        }
        break;
      case 'scope':
      case 'level': {
        if (name === undefined || l.scope === undefined) break;
        const s = scopeOf(proc(name), l.scope);
        s.id = l.id;
        s.level = Number(l.level);
        if (l.event === 'level' || s.pending === s.level) s.pending = undefined;
        treeDirty = true;
        break;
      }
      case 'callback': {
        if (name === undefined || l.scope === undefined) break;
        const p = proc(name);
        const cb = p.callbacks.get(l.scope) || { name: l.scope, result: '', el: null };
        cb.id = l.id;
        cb.text = l.text || '';
        p.callbacks.set(l.scope, cb);
        treeDirty = true;
        break;
      }
      case 'persisted':
        if (name !== undefined) {
          proc(name).persist = l.text || 'persisted';
          treeDirty = true;
        }
        break;
      case 'result':
        if (name !== undefined && l.scope !== undefined) {
          const cb = proc(name).callbacks.get(l.scope);
          if (cb) {
            cb.result = l.result1 + ' ' + l.result2 + (l.text ? ' [' + l.text + ']' : '');
            treeDirty = true;
          }
        }
        break;
      case 'error':
        // A level the client refused: show what it has.
        if (name !== undefined && l.scope !== undefined) {
          const s = proc(name).scopes.get(l.scope);
          if (s) s.pending = undefined;
          treeDirty = true;
        }
        break;
      default:
        break;
    }
    if (l.event !== 'scope' && l.event !== 'callback') {
      agentLine(l, l.event === 'error' || l.event === 'usage' || l.event === 'dropped' || l.event === 'refused');
    }
  }

  function toggleBit(p, s, bit) {
    if (s.level === undefined) return;
    const want = (s.pending !== undefined ? s.pending : s.level) ^ bit;
    s.pending = want;
    treeDirty = true;
    send('@' + p.name + ' level ' + s.name + ' ' + hex2(want), (a) => {
      if (!a.ok) {
        s.pending = undefined;
        treeDirty = true;
      }
    });
  }

  function persist(p) {
    p.persist = 'storing...';
    treeDirty = true;
    send('@' + p.name + ' persist', (a) => {
      if (!a.ok) {
        p.persist = 'failed: ' + (a.error || 'refused');
        treeDirty = true;
      }
    });
  }

  function call(p, cb) {
    const els = cb.el;
    const a1 = els.a1.value.trim() || '0';
    const a2 = els.a2.value.trim() || '0';
    const data = els.data.value.replace(/[\s:]/g, '');
    const bad = !/^-?(0x[0-9a-f]+|\d+)$/i.test(a1) || !/^-?(0x[0-9a-f]+|\d+)$/i.test(a2) ||
      !/^([0-9a-f]{2})*$/i.test(data);
    if (bad) {
      cb.result = 'arguments: two numbers and hex bytes';
      treeDirty = true;
      return;
    }
    cb.result = 'calling...';
    treeDirty = true;
    send('@' + p.name + ' call ' + cb.name + ' ' + a1 + ' ' + a2 + (data ? ' ' + data : ''), (a) => {
      if (!a.ok) {
        cb.result = 'refused: ' + (a.error || '');
        treeDirty = true;
      }
    });
  }

  const tree = $('tree');
  const treeSearch = $('tree-search');
  treeSearch.addEventListener('input', () => {
    treeDirty = true;
  });

  function clientEls(p) {
    if (p.els) return p.els;
    const box = treeRow('client', { process: p.name });
    const head = el('div', 'client-head');
    const name = el('span', 'name', p.name);
    const info = el('span', 'info');
    const dropsEl = el('span', 'drops');
    const persistButton = button('persist', 'persist', 'store the levels in the client, for its next start');
    const persistState = el('span', 'persist-state');
    const relist = button('relist', 'scopes', 'ask the client for its scopes and their levels again');
    head.append(name, info, dropsEl, relist, persistButton, persistState);
    const scopes = el('div', 'scopes');
    const callbacks = el('div', 'callbacks');
    box.append(head, scopes, callbacks);
    tree.appendChild(box);
    p.els = { box, info, drops: dropsEl, relist, persistButton, persistState, scopes, callbacks };
    return p.els;
  }

  function scopeEls(p, s) {
    if (s.el) return s.el;
    const row = treeRow('scope', { process: p.name, scope: s.name });
    const name = el('span', 'sname', s.name);
    name.title = 'show only this scope';
    const spark = sparkCanvas();
    const bits = BITS.map(([bit, letter, what]) => {
      const b = button('bit', letter, what + ' (' + hex2(bit) + ')');
      b.dataset.bit = String(bit);
      return b;
    });
    const ack = el('span', 'ack');
    ack.title = 'the level the client acknowledged';
    row.append(name, spark, ...bits, ack);
    s.el = { row, spark, bits, ack, drawn: '' };
    return s.el;
  }

  function callbackEls(p, cb) {
    if (cb.el) return cb.el;
    const row = treeRow('callback', { process: p.name, callback: cb.name });
    const name = el('span', 'cname', cb.name);
    const a1 = input('a1', 'arg1', '0');
    const a2 = input('a2', 'arg2', '0');
    const data = input('data', 'hex data', '');
    const result = el('span', 'result');
    row.append(name, a1, a2, data, button('call', 'call'), result);
    cb.el = { row, name, a1, a2, data, result };
    return cb.el;
  }

  function renderTree() {
    treeDirty = false;
    const search = treeSearch.value.trim().toLowerCase();
    for (const p of processes.values()) {
      const e = clientEls(p);
      e.box.classList.toggle('collapsed', p.collapsed);
      e.box.classList.toggle('gone', p.live.size === 0);
      const numbers = [...(p.live.size ? p.live : p.numbers)].map((n) => '#' + n).join(' ');
      e.info.textContent = numbers + ' \u00b7 ' + p.scopes.size + ' scopes' +
        (p.live.size ? '' : ' \u00b7 disconnected');
      let dropped = 0;
      for (const d of drops.values()) if (d.p === p.name) dropped += d.n;
      e.drops.textContent = dropped ? dropped + ' dropped' : '';
      e.drops.title = dropped ? 'events the client could not send (counted by the agent)' : '';
      e.persistState.textContent = p.persist;
      e.persistButton.disabled = p.live.size === 0;
      e.relist.disabled = p.live.size === 0;
      if (p.collapsed) {
        if (p.shownKey !== '') {
          e.scopes.replaceChildren();
          e.callbacks.replaceChildren();
          p.shownKey = '';
        }
        continue;
      }
      let list = [...p.scopes.values()];
      if (search) list = list.filter((s) => s.name.toLowerCase().includes(search));
      list.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      const more = list.length - TREE_SCOPES_SHOWN;
      if (more > 0) list = list.slice(0, TREE_SCOPES_SHOWN);
      const cbs = [...p.callbacks.values()];
      const key = list.map((s) => s.name).join('\n') + '\u0001' + more + '\u0001' + cbs.map((c) => c.name).join('\n');
      if (key !== p.shownKey) {
        p.shownKey = key;
        const rows = list.map((s) => scopeEls(p, s).row);
        if (more > 0) rows.push(el('div', 'more', more + ' more: narrow with the search box'));
        e.scopes.replaceChildren(...rows);
        e.callbacks.replaceChildren(...cbs.map((cb) => callbackEls(p, cb).row));
        for (const s of list) s.el.drawn = '';
      }
      const live = p.live.size > 0;
      for (const s of list) {
        const se = s.el;
        const shown = s.pending !== undefined ? s.pending : s.level;
        for (const b of se.bits) {
          const bit = Number(b.dataset.bit);
          b.classList.toggle('on', s.level !== undefined && (s.level & bit) !== 0);
          b.classList.toggle('pending', s.pending !== undefined && ((shown ^ s.level) & bit) !== 0);
          b.disabled = !live || s.level === undefined;
        }
        se.ack.textContent = s.level === undefined ? '' : hex2(s.level);
      }
      for (const cb of cbs) {
        cb.el.name.title = cb.text || '';
        cb.el.result.textContent = cb.result;
      }
    }
    sparksDirty = true;
  }

  tree.addEventListener('click', (e) => {
    const t = e.target;
    const box = t.closest('.client');
    if (!box) return;
    const p = processes.get(box.dataset.process);
    if (!p) return;
    if (t.classList.contains('bit')) {
      const s = p.scopes.get(t.closest('.scope').dataset.scope);
      if (s) toggleBit(p, s, Number(t.dataset.bit));
    } else if (t.classList.contains('sname')) {
      setScopeFilter(t.closest('.scope').dataset.scope);
    } else if (t.classList.contains('name')) {
      p.collapsed = !p.collapsed;
      p.userCollapsed = true;
      treeDirty = true;
    } else if (t.classList.contains('persist')) {
      persist(p);
    } else if (t.classList.contains('relist')) {
      listAgain(p);
    } else if (t.classList.contains('call')) {
      const cb = p.callbacks.get(t.closest('.callback').dataset.callback);
      if (cb) call(p, cb);
    }
  });

  function renderClients() {
    clientsDirty = false;
    const names = new Set([...processes.keys(), ...seenProcesses]);
    const have = new Set([...clientSelect.options].map((o) => o.value));
    for (const n of [...names].sort()) {
      if (have.has(n)) continue;
      const o = document.createElement('option');
      o.value = n;
      o.textContent = n;
      clientSelect.appendChild(o);
    }
  }

  // ---- Rates, noisiest scopes, drops ---------------------------------------
  const rates = new Map(); // "process\0scope" -> {p, s, n: [60]}
  const drops = new Map(); // client number -> {p, n}
  const noisyBody = document.querySelector('#noisy-table tbody');
  const noisyRows = [];
  for (let i = 0; i < NOISY; i++) {
    const tr = el('tr');
    const cells = [el('td'), el('td', 'link'), el('td', 'num'), el('td', 'num'), el('td')];
    const spark = sparkCanvas();
    cells[4].appendChild(spark);
    tr.append(...cells);
    tr.hidden = true;
    noisyBody.appendChild(tr);
    noisyRows.push({ tr, cells, spark });
  }
  noisyBody.addEventListener('click', (e) => {
    const td = e.target.closest('td.link');
    if (td && td.textContent) setScopeFilter(td.textContent);
  });

  function onStats(m) {
    rates.clear();
    for (const r of m.rates || []) {
      if (!Array.isArray(r.n)) continue;
      const key = r.p + '\u0000' + r.s;
      const had = rates.get(key);
      if (had) {
        for (let i = 0; i < had.n.length && i < r.n.length; i++) had.n[i] += r.n[i];
      } else {
        rates.set(key, { p: r.p, s: r.s, n: r.n.slice() });
      }
    }
    drops.clear();
    for (const d of m.dropped || []) drops.set(d.c, { p: d.p, n: Number(d.n) || 0 });
    statsDirty = treeDirty = true;
  }

  function drawSpark(canvas, n) {
    const g = canvas.getContext('2d');
    const w = canvas.width;
    const h = canvas.height;
    g.clearRect(0, 0, w, h);
    if (!n || !n.length) return;
    let max = 1;
    for (const v of n) if (v > max) max = v;
    g.strokeStyle = '#5fa8e8';
    g.lineWidth = 1;
    g.beginPath();
    for (let i = 0; i < n.length; i++) {
      const x = (i * (w - 1)) / Math.max(1, n.length - 1);
      const y = h - 1 - ((h - 2) * n[i]) / max;
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.stroke();
  }

  const sum = (n) => {
    let s = 0;
    for (const v of n) s += v;
    return s;
  };

  function renderStats() {
    statsDirty = false;
    const top = [...rates.values()].map((r) => ({ r, total: sum(r.n) }))
      .filter((x) => x.total > 0).sort((a, b) => b.total - a.total).slice(0, NOISY);
    for (let i = 0; i < NOISY; i++) {
      const row = noisyRows[i];
      const x = top[i];
      row.tr.hidden = !x;
      if (!x) continue;
      row.cells[0].textContent = x.r.p;
      row.cells[1].textContent = x.r.s;
      row.cells[1].title = x.r.s;
      row.cells[2].textContent = String(x.r.n[x.r.n.length - 1] || 0);
      row.cells[3].textContent = String(x.total);
      drawSpark(row.spark, x.r.n);
    }
    sparksDirty = true;
  }

  function renderSparks() {
    sparksDirty = false;
    for (const p of processes.values()) {
      if (p.collapsed) continue;
      for (const s of p.scopes.values()) {
        if (!s.el || !s.el.row.isConnected) continue;
        const r = rates.get(p.name + '\u0000' + s.name);
        const key = r ? r.n.join(',') : '';
        if (key === s.el.drawn) continue;
        s.el.drawn = key;
        drawSpark(s.el.spark, r ? r.n : null);
        s.el.spark.title = r ? sum(r.n) + ' events in 60 s' : 'no events in 60 s';
      }
    }
  }

  // ---- The agent's own lines -------------------------------------------------
  const linesEl = $('agent-lines');
  const pendingLines = [];

  function lineText(l) {
    let s = l.event || 'line';
    for (const k of Object.keys(l)) if (k !== 'event') s += ' ' + k + '=' + (typeof l[k] === 'string' ? l[k] : JSON.stringify(l[k]));
    return s;
  }

  function agentLine(l, bad) {
    pendingLines.push([lineText(l), bad]);
    if (pendingLines.length > AGENT_LINES) pendingLines.splice(0, pendingLines.length - AGENT_LINES);
    linesDirty = true;
  }

  function renderLines() {
    linesDirty = false;
    const atBottom = linesEl.scrollTop + linesEl.clientHeight >= linesEl.scrollHeight - 4;
    for (const [text, bad] of pendingLines) {
      const d = el('div', bad ? 'bad' : '', text);
      d.title = text;
      linesEl.appendChild(d);
    }
    pendingLines.length = 0;
    while (linesEl.childElementCount > AGENT_LINES) linesEl.firstElementChild.remove();
    if (atBottom) linesEl.scrollTop = linesEl.scrollHeight;
  }

  // ---- Status ------------------------------------------------------------------
  function renderStatus() {
    statusDirty = false;
    $('held').textContent = held.held.toLocaleString('en') + ' held';
    $('shown').textContent = held.shown.toLocaleString('en') + ' shown';
    $('paused-info').textContent = paused ? 'paused: ' + held.pausedNew.toLocaleString('en') + ' new' : '';
    $('page-drops').textContent = droppedBatches
      ? droppedBatches + ' batches dropped (slow page), ' + droppedEvents.toLocaleString('en') + ' events'
      : '';
  }

  // ---- Download of the selection -------------------------------------------
  function selection() {
    return new Promise((resolve) => {
      replies.set('selection', resolve);
      tell({ op: 'selection' });
    });
  }

  async function fetchSelection(format) {
    const sel = await selection();
    const resp = await fetch(withToken('/export?format=' + format), {
      method: 'POST', body: sel.ranges, headers: { 'Content-Type': 'text/plain' }, cache: 'no-store',
    });
    const blob = await resp.blob();
    return { resp, blob, sel };
  }

  async function download(format) {
    const info = $('export-info');
    info.textContent = 'exporting...';
    try {
      const { resp, blob, sel } = await fetchSelection(format);
      if (!resp.ok) {
        info.textContent = 'export failed: ' + resp.status + ' ' + (await blob.text()).slice(0, 200);
        return;
      }
      const name = format === 'dlt' ? 'qtx-selection.dlt' : 'qtx-selection.json';
      const a = el('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      info.textContent = name + ': ' + sel.count.toLocaleString('en') + ' events, ' +
        Math.ceil(blob.size / 1024).toLocaleString('en') + ' KiB';
    } catch (e) {
      info.textContent = 'export failed: ' + (e.message || e);
    }
  }
  $('export-dlt').addEventListener('click', () => download('dlt'));
  $('export-chrome').addEventListener('click', () => download('chrome'));

  // ---- The frame loop ----------------------------------------------------------
  // Time the page's own work takes (ms): taking the worker's messages is
  // small; drawing the frames is what is left on this thread.
  const spent = { frames: 0, frameMax: 0 };
  let lastFrame = 0;
  let maxGap = 0;
  let frames = 0;

  function frame(now) {
    const t0 = performance.now();
    if (lastFrame) {
      const gap = now - lastFrame;
      if (gap > maxGap) maxGap = gap;
    }
    lastFrame = now;
    frames++;
    if (rowsDirty) renderRows();
    if (wantRows && !asked) askRows();
    if (treeDirty) renderTree();
    if (statsDirty) renderStats();
    if (sparksDirty) renderSparks();
    if (linesDirty) renderLines();
    if (clientsDirty) renderClients();
    if (statusDirty) renderStatus();
    const t = performance.now() - t0;
    spent.frames += t;
    if (t > spent.frameMax) spent.frameMax = t;
    requestAnimationFrame(frame);
  }

  // ---- For tests: what the page holds and how it paints ------------------------
  window.qtxConsole = Object.freeze({
    get state() { return state; },
    get mode() { return mode; },
    get held() { return held.held; },
    get shown() { return held.shown; },
    get received() { return held.received; },
    get messages() { return messages; },
    get rowsInDom() { return rowsEl.querySelectorAll('.row:not([hidden])').length; },
    get domNodes() { return document.getElementsByTagName('*').length; },
    get maxFrameGap() { return maxGap; },
    get frames() { return frames; },
    get droppedBatches() { return droppedBatches; },
    get droppedEvents() { return droppedEvents; },
    get work() { return Object.assign({}, spent); },
    resetFrameGap() {
      maxGap = 0;
      lastFrame = 0;
      frames = 0;
      spent.frames = spent.frameMax = 0;
    },
    rowTexts() {
      return pool.filter((r) => r.seq >= 0 && !r.row.hidden).map((r) => r.cells.map((c) => c.textContent));
    },
    // Reports when the first event whose text holds TEXT arrived and was on screen.
    watch(text) {
      watches.set(text, { seq: -1, gen: -1, arrived: 0, shown: 0, t: 0 });
      tell({ op: 'watch', text });
    },
    seen(text) {
      const w = watches.get(text);
      return w && w.seq >= 0 ? { arrived: w.arrived, shown: w.shown, agentMicros: w.t } : null;
    },
    scope(process, scope) {
      const p = processes.get(process);
      const s = p && p.scopes.get(scope);
      return s ? { level: s.level === undefined ? null : s.level, pending: s.pending === undefined ? null : s.pending } : null;
    },
    clients() {
      return [...processes.values()].map((p) => ({
        process: p.name, live: [...p.live], scopes: p.scopes.size, callbacks: p.callbacks.size, persist: p.persist,
      }));
    },
    // The download of the selection as the buttons fetch it; withBytes adds
    // the whole body in base64.
    async exportSelection(format, withBytes) {
      const { resp, blob, sel } = await fetchSelection(format);
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const out = {
        status: resp.status, size: blob.size, head: [...bytes.subarray(0, 16)], ranges: sel.ranges,
        count: sel.count, type: resp.headers.get('Content-Type'),
        disposition: resp.headers.get('Content-Disposition'),
      };
      if (withBytes) {
        let bin = '';
        for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        out.bytes = btoa(bin);
      }
      return out;
    },
  });

  window.addEventListener('resize', sizePool);
  sizePool();
  requestAnimationFrame(frame);
}

if (typeof document === 'undefined') worker();
else page();
