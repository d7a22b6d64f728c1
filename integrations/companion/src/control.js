// Remote control requests: every action is one request to the Cuevane's control API, with the key.

const REQUEST_TIMEOUT_MS = 3000;

// "1:30", "01:02:03", "90" (seconds) or "-0:30" into milliseconds; null when it is not a time.
export function parseTime(text) {
  const match = /^\s*(-?)(\d{1,5})(?::(\d{1,2}))?(?::(\d{1,2}))?\s*$/.exec(String(text ?? ''));
  if (!match) return null;
  const parts = [match[2], match[3], match[4]].filter((p) => p !== undefined).map(Number);
  if (parts.slice(1).some((p) => p > 59)) return null;
  const seconds = parts.reduce((total, p) => total * 60 + p, 0);
  return (match[1] ? -1 : 1) * seconds * 1000;
}

export class ControlError extends Error {}

// The API's path and query for an action of the module, or a ControlError for bad options.
export function requestFor(actionId, options, state) {
  const time = (field) => {
    const ms = parseTime(options[field]);
    if (ms === null || ms <= 0) throw new ControlError(`durée invalide « ${options[field]} » (m:ss ou h:mm:ss)`);
    return String(ms);
  };
  const onOff = (value, current) => {
    const on = value === 'toggle' ? !current : value === 'on' || value === true;
    return on ? 'true' : 'false';
  };
  switch (actionId) {
    case 'start': case 'pause': case 'toggle': case 'reset': case 'next': case 'previous':
      return { action: actionId, query: {} };
    case 'add':
    case 'subtract':
      return { action: actionId, query: { ms: time('time') } };
    case 'select': {
      const position = Number.parseInt(options.position, 10);
      if (!Number.isFinite(position) || position < 1) {
        throw new ControlError(`position invalide « ${options.position} » (à partir de 1)`);
      }
      return { action: 'select', query: { position: String(position) } };
    }
    case 'message_show': {
      const text = String(options.text ?? '');
      if (!text.trim()) throw new ControlError('message vide');
      return { action: 'message/show', query: { text, color: options.color || 'green' } };
    }
    case 'message_hide':
      return { action: 'message/hide', query: {} };
    case 'message_flash':
      return { action: 'message/flash', query: {} };
    case 'blackout':
      return { action: 'blackout', query: { on: onOff(options.mode, state?.blackout === true) } };
    case 'autoadvance':
      return { action: 'autoadvance', query: { on: onOff(options.mode, state?.auto_advance === true) } };
    case 'overtime':
      return { action: 'overtime', query: { on: onOff(options.mode, state?.count_overtime === true) } };
    default:
      throw new ControlError(`action inconnue « ${actionId} »`);
  }
}

function baseUrl(host, port) {
  return `http://${host.includes(':') ? `[${host}]` : host}:${port}/api/control/`;
}

// Sends one request; resolves with the parsed answer, rejects with a ControlError saying why.
export async function send(host, port, key, { action, query }) {
  if (!key) throw new ControlError('clé de contrôle à distance non renseignée');
  const url = baseUrl(host, port) + action + (Object.keys(query).length ? '?' + new URLSearchParams(query) : '');
  let response;
  try {
    response = await fetch(url, {
      method: 'POST',
      headers: { 'X-Cuevane-Key': key },
      redirect: 'error',
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
  } catch (error) {
    throw new ControlError(error?.name === 'TimeoutError' ? 'pas de réponse' : `injoignable (${error?.cause?.code ?? error.message})`);
  }
  const body = await response.text();
  if (!response.ok) {
    let reason = body;
    try {
      reason = JSON.parse(body).error ?? body;
    } catch { /* the body as it is */ }
    throw new ControlError(`${response.status} ${String(reason).slice(0, 200)}`);
  }
  try {
    return JSON.parse(body);
  } catch {
    return null;
  }
}

// The schedule figures (ahead/behind, projected end) only the app computes: asked when a state changes
// while the schedule is in use.
export async function scheduleOf(host, port, key) {
  if (!key) return null;
  return send(host, port, key, { action: 'feedback', query: {} });
}
