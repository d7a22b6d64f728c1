// A real RTP-MIDI sender for the timecode tests: the npm rtpmidi package opens an AppleMIDI session with
// the given host, then sends MIDI time code as a show controller does, and ends the session.
//   node rtpmidi_sender.cjs HOST PORT LOCAL_PORT [START NAME]
// With START (hh:mm:ss:ff) it plays only 2 s of quarter frames at 25 fps from there, in a session named
// NAME, and no Full Frame: two of them at once are two senders of one machine.
// Prints "SENT <kind> <hh:mm:ss:ff> <rate code>" for what it sends ("SET": the first frame of a set of eight
// quarter frames, "LAST": the frame playing when the stream stops, "FULL": a Full Frame message) and "DONE".
const { Session } = require('rtpmidi');
const logger = require('rtpmidi/src/logger');

logger.level = 'error';
const [host, port, localPort, startText, sessionName] = process.argv.slice(2);
const fps = [24, 25, 30, 30];

function addFrames(t, n, rate) {
  const total = ((t.h * 60 + t.m) * 60 + t.s) * fps[rate] + t.f + n;
  return { h: Math.floor(total / (3600 * fps[rate])) % 24, m: Math.floor(total / (60 * fps[rate])) % 60,
           s: Math.floor(total / fps[rate]) % 60, f: total % fps[rate] };
}
const text = (t) => [t.h, t.m, t.s, t.f].map((n) => String(n).padStart(2, '0')).join(':');
const quarterFrames = (t, rate) => [t.f & 15, t.f >> 4, t.s & 15, t.s >> 4, t.m & 15, t.m >> 4, t.h & 15,
  (t.h >> 4) | (rate << 1)].map((v, i) => Buffer.from([0xf1, (i << 4) | v]));
const fullFrame = (t, rate) => Buffer.from([0xf0, 0x7f, 0x7f, 0x01, 0x01, (rate << 5) | t.h, t.m, t.s, t.f, 0xf7]);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const session = new Session(Number(localPort), 'Test sender', sessionName || 'Régie test', undefined, false);
  session.start();
  await new Promise((resolve) => session.once('ready', resolve));
  session.connect({ address: host, port: Number(port) });
  // Established once the clock exchange has given a latency: only then does the package send MIDI.
  let stream;
  for (let i = 0; i < 200 && !(stream && stream.latency !== null && stream.timeDifference !== null); i += 1) {
    [stream] = session.getStreams();
    await sleep(50);
  }
  if (!stream || stream.latency === null) throw new Error('no session with the receiver');
  const send = (commands) => stream.sendMessage({ timestamp: session.now(),
    commands: commands.map((data) => ({ deltaTime: 0, data })) });

  // perDatagram quarter frames in each datagram: 1 as most senders do, 4 to put several in one datagram.
  async function play(start, rate, seconds, perDatagram) {
    const frames = seconds * fps[rate];
    const step = 1000 / (fps[rate] * 4);
    const began = Date.now();
    let sent = 0;
    for (let frame = 0; frame < frames; frame += 2) {
      const set = addFrames(start, frame, rate);
      console.log(`SENT SET ${text(set)} ${rate}`);
      const pieces = quarterFrames(set, rate);
      for (let i = 0; i < 8; i += perDatagram) {
        send(pieces.slice(i, i + perDatagram));
        sent += perDatagram;
        const wait = began + sent * step - Date.now();
        if (wait > 0) await sleep(wait);
      }
    }
    console.log(`SENT LAST ${text(addFrames(start, frames, rate))} ${rate}`);
  }

  if (startText) {
    const [h, m, s, f] = startText.split(':').map(Number);
    await play({ h, m, s, f }, 1, 2, 1);
    await sleep(200);
    await new Promise((resolve) => session.end(resolve));
    console.log('DONE');
    process.exit(0);
  }
  send([fullFrame({ h: 1, m: 0, s: 0, f: 0 }, 1)]);
  console.log('SENT FULL 01:00:00:00 1');
  await sleep(100);
  await play({ h: 1, m: 0, s: 0, f: 0 }, 1, 2, 1);
  await sleep(200);
  await play({ h: 2, m: 0, s: 59, f: 0 }, 3, 2, 4);
  await sleep(200);
  send([fullFrame({ h: 3, m: 4, s: 5, f: 6 }, 3)]);
  console.log('SENT FULL 03:04:05:06 3');
  await sleep(300);
  await new Promise((resolve) => session.end(resolve));
  console.log('DONE');
  process.exit(0);
}

main().catch((error) => {
  console.error(String(error && error.stack || error));
  process.exit(1);
});
