// The live link to a Cuevane: its viewers' WebSocket, compact protocol first, reconnecting by itself.
import { EventEmitter } from 'node:events';
import WebSocket from 'ws';

const COMPACT = 'cuevane.v2';
// A whole show with a long rundown fits well within this; anything larger is not a Cuevane.
const MAX_MESSAGE_BYTES = 8 * 1024 * 1024;
const RETRY_FIRST_MS = 500;
const RETRY_MAX_MS = 5000;

// A patch's rows replace the rows with their ids; `order` (when ids were added, removed or moved) is the
// new list.
function patchedTimers(list, change) {
  const byId = new Map();
  for (const t of list) if (t) byId.set(t.id, t);
  for (const t of change.rows ?? []) if (t) byId.set(t.id, t);
  if (Array.isArray(change.order)) return change.order.map((id) => byId.get(id)).filter(Boolean);
  return list.map((t) => (t ? byId.get(t.id) : t));
}

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// Why a state from the socket is not a show this module can read, or null. Checked before anything reads
// it, as the app checks what comes from the broker: a wrong shape is refused, never half used.
export function stateProblem(state) {
  if (!isObject(state)) return 'état qui n’est pas un objet';
  if (state.timers !== undefined) {
    if (!Array.isArray(state.timers)) return '« timers » n’est pas une liste';
    if (!state.timers.every((t) => isObject(t) && typeof t.id === 'string')) return 'timer sans identifiant';
  }
  if (state.current_id !== undefined && state.current_id !== null && typeof state.current_id !== 'string')
    return '« current_id » invalide';
  for (const key of ['transport', 'message']) {
    if (state[key] !== undefined && state[key] !== null && !isObject(state[key])) return `« ${key} » n’est pas un objet`;
  }
  return null;
}

// Why a patch cannot apply, or null.
export function patchProblem(data, removed) {
  if (!isObject(data)) return 'correctif qui n’est pas un objet';
  if (removed !== undefined && !(Array.isArray(removed) && removed.every((k) => typeof k === 'string')))
    return '« removed » invalide';
  const timers = data.timers;
  if (timers === undefined) return null;
  if (!isObject(timers)) return 'correctif de « timers » qui n’est pas un objet';
  if (timers.rows !== undefined && !(Array.isArray(timers.rows) && timers.rows.every((t) => isObject(t) && typeof t.id === 'string')))
    return '« rows » invalide';
  if (timers.order !== undefined && !(Array.isArray(timers.order) && timers.order.every((id) => typeof id === 'string')))
    return '« order » invalide';
  return null;
}

export function patched(base, data, removed) {
  const next = { ...base };
  for (const [key, value] of Object.entries(data)) {
    next[key] = key === 'timers' ? patchedTimers(base.timers ?? [], value ?? {}) : value;
  }
  for (const key of removed ?? []) delete next[key];
  return next;
}

// Events: 'state' (the whole state object, after every change), 'connected' (true/false, with a reason
// when false), 'refused' (why a message was set aside; the last good show stays).
export class CuevaneLink extends EventEmitter {
  #url;
  #socket = null;
  #retry = null;
  #retryMs = RETRY_FIRST_MS;
  #compact = true;
  #seq = null;
  #state = null;
  #waitingForState = false;
  #stopped = false;
  #connected = false;

  constructor(host, port) {
    super();
    this.#url = `ws://${host.includes(':') ? `[${host}]` : host}:${port}/ws`;
  }

  get state() { return this.#state; }
  get connected() { return this.#connected; }
  // Whether the server chose the compact protocol on the current connection.
  get compact() { return this.#socket?.protocol === COMPACT; }

  start() {
    this.#stopped = false;
    this.#open();
  }

  stop() {
    this.#stopped = true;
    clearTimeout(this.#retry);
    this.#retry = null;
    const socket = this.#socket;
    this.#socket = null;
    if (socket) {
      socket.removeAllListeners();
      socket.on('error', () => {});
      socket.terminate();
    }
    this.#setConnected(false, 'arrêté');
  }

  #open() {
    if (this.#stopped) return;
    let opened = false;
    const socket = new WebSocket(this.#url, this.#compact ? [COMPACT] : [], {
      maxPayload: MAX_MESSAGE_BYTES,
      handshakeTimeout: 5000,
      perMessageDeflate: true,
    });
    this.#socket = socket;
    this.#seq = null;
    this.#waitingForState = false;
    socket.on('open', () => {
      opened = true;
      this.#retryMs = RETRY_FIRST_MS;
    });
    socket.on('message', (data, isBinary) => {
      if (isBinary) return;
      let message;
      try {
        message = JSON.parse(data.toString('utf8'));
      } catch {
        return;
      }
      const state = this.#stateFrom(message);
      if (!state) return;
      this.#state = state;
      this.#setConnected(true);
      this.emit('state', state);
    });
    let reason = '';
    socket.on('error', (error) => {
      // A server that does not speak the compact protocol refuses the handshake: plain from then on.
      if (!opened && this.#compact && /subprotocol/i.test(error.message)) {
        this.#compact = false;
        this.#retryMs = 0;
      }
      reason = error.message;
    });
    socket.on('close', () => {
      if (this.#socket !== socket) return;
      this.#socket = null;
      this.#setConnected(false, reason || 'connexion fermée');
      this.#scheduleRetry();
    });
  }

  #scheduleRetry() {
    if (this.#stopped || this.#retry) return;
    const delay = this.#retryMs;
    this.#retryMs = Math.min(RETRY_MAX_MS, Math.max(RETRY_FIRST_MS, this.#retryMs * 2));
    this.#retry = setTimeout(() => {
      this.#retry = null;
      this.#open();
    }, delay);
  }

  // The state a message brings, or null. A patch out of sequence or of a wrong shape asks once for a full
  // state; a full state of a wrong shape ends the connection, which comes back after the usual pause.
  #stateFrom(message) {
    if (!message || typeof message.data !== 'object' || message.data === null) return null;
    if (message.type === 'state') {
      const problem = stateProblem(message.data);
      if (problem) {
        this.#refuse(problem);
        this.#socket?.terminate();
        return null;
      }
      this.#seq = typeof message.seq === 'number' ? message.seq : null;
      this.#waitingForState = false;
      return message.data;
    }
    if (message.type !== 'patch' || this.#state === null || this.#waitingForState) return null;
    if (typeof message.seq !== 'number' || this.#seq === null || message.seq !== this.#seq + 1) {
      this.#resync();
      return null;
    }
    const problem = patchProblem(message.data, message.removed);
    const next = problem ? null : patched(this.#state, message.data, message.removed);
    const after = problem ?? stateProblem(next);
    if (after) {
      this.#refuse(after);
      this.#resync();
      return null;
    }
    this.#seq = message.seq;
    return next;
  }

  #resync() {
    this.#waitingForState = true;
    this.#socket?.send('{"type":"resync"}');
  }

  #refuse(reason) {
    this.emit('refused', reason);
  }

  #setConnected(connected, reason) {
    if (connected === this.#connected) return;
    this.#connected = connected;
    this.emit('connected', connected, reason);
  }
}
