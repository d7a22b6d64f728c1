// A server that sends shapes no Cuevane sends: the module refuses them, keeps the last good show, asks for
// it again, and its process stays up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { WebSocketServer } from 'ws';
import { CompanionHost } from './companion_host.mjs';

const GOOD = {
  timers: [{ id: 'a', title: 'Accueil', duration_ms: 300000, warn_yellow_ms: 60000, warn_red_ms: 30000 }],
  current_id: 'a',
  transport: { running: false, started_at: null, remaining_ms: 300000, elapsed_ms: 0 },
};

// Sent after the good state; `answer` is what the module does about it.
const CASES = [
  { answer: 'resync', message: { type: 'patch', seq: 2, data: { timers: 5 } } },
  { answer: 'resync', message: { type: 'patch', seq: 2, data: { timers: { rows: 5 } } } },
  { answer: 'resync', message: { type: 'patch', seq: 2, data: { timers: { rows: [7] } } } },
  { answer: 'resync', message: { type: 'patch', seq: 2, data: { timers: { order: 'a' } } } },
  { answer: 'resync', message: { type: 'patch', seq: 2, data: { current_id: { id: 'a' } } } },
  { answer: 'resync', message: { type: 'patch', seq: 2, data: {}, removed: 5 } },
  { answer: 'reconnect', message: { type: 'state', seq: 1, data: { ...GOOD, timers: 5 } } },
  { answer: 'reconnect', message: { type: 'state', seq: 1, data: { ...GOOD, timers: { a: 1 } } } },
  { answer: 'reconnect', message: { type: 'state', seq: 1, data: { ...GOOD, transport: 'running' } } },
  { answer: 'reconnect', message: { type: 'state', seq: 1, data: [] } },
];

test('a wrong shape from the socket is refused and the last good show stays', async (t) => {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0, handleProtocols: (p) => (p.has('cuevane.v2') ? 'cuevane.v2' : false) });
  await once(server, 'listening');
  const events = [];  // 'open', 'resync', 'close', in order
  let socket = null;
  server.on('connection', (ws) => {
    socket = ws;
    events.push('open');
    ws.send(JSON.stringify({ type: 'state', seq: 1, data: GOOD }));
    ws.on('message', (data) => {
      if (JSON.parse(String(data)).type !== 'resync') return;
      events.push('resync');
      ws.send(JSON.stringify({ type: 'state', seq: 1, data: GOOD }));
    });
    ws.on('close', () => events.push('close'));
  });
  const host = await CompanionHost.start({ config: { host: '127.0.0.1', port: server.address().port }, secrets: { key: 'k' } });
  t.after(async () => { await host.stop(); server.close(); });
  await host.waitVariable('title', 'Accueil');

  for (const c of CASES) {
    const before = events.length;
    socket.send(JSON.stringify(c.message));
    const expected = c.answer === 'resync' ? ['resync'] : ['close', 'open'];
    const end = Date.now() + 8000;
    while (events.length < before + expected.length && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(events.slice(before), expected, JSON.stringify(c.message));
    assert.equal(host.child.exitCode, null, `the module ended on ${JSON.stringify(c.message)}`);
    assert.equal(host.variables.title, 'Accueil');
  }
  assert.equal(host.logs.filter((l) => l.startsWith('Message du serveur refusé')).length, CASES.length, host.logs.join('\n'));

  // A good patch still lands.
  socket.send(JSON.stringify({ type: 'patch', seq: 2, data: { timers: { rows: [{ ...GOOD.timers[0], title: 'Keynote' }] } } }));
  await host.waitVariable('title', 'Keynote');
});
