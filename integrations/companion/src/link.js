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

export function patched(base, data, removed) {
  const next = { ...base };
  for (const [key, value] of Object.entries(data)) {
    next[key] = key === 'timers' ? patchedTimers(base.timers ?? [], value ?? {}) : value;
  }
  for (const key of removed ?? []) delete next[key];
  return next;
}

// Events: 'state' (the whole state object, after every change), 'connected' (true/false, with a reason
// when false).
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

  // The state a message brings, or null. A patch out of sequence asks once for a full state.
  #stateFrom(message) {
    if (!message || typeof message.data !== 'object' || message.data === null) return null;
    if (message.type === 'state') {
      this.#seq = typeof message.seq === 'number' ? message.seq : null;
      this.#waitingForState = false;
      return message.data;
    }
    if (message.type !== 'patch' || this.#state === null || this.#waitingForState) return null;
    if (typeof message.seq !== 'number' || this.#seq === null || message.seq !== this.#seq + 1) {
      this.#waitingForState = true;
      this.#socket?.send('{"type":"resync"}');
      return null;
    }
    this.#seq = message.seq;
    return patched(this.#state, message.data, message.removed);
  }

  #setConnected(connected, reason) {
    if (connected === this.#connected) return;
    this.#connected = connected;
    this.emit('connected', connected, reason);
  }
}
