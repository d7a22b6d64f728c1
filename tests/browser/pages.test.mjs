// The pages must run on old tablets and TVs: ES5 syntax only, text inserted with textContent only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'acorn';

const web = join(dirname(fileURLToPath(import.meta.url)), '../../src/server/web');

for (const name of ['viewer.html', 'debug.html', 'agenda.html', 'clock.html', 'salles.html']) {
  test(`${name} is ES5 and self-contained`, () => {
    const html = readFileSync(join(web, name), 'utf8');
    const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    assert.equal(scripts.length, 1);
    assert.doesNotThrow(() => parse(scripts[0], { ecmaVersion: 5 }));
    assert.doesNotMatch(scripts[0], /innerHTML|outerHTML|insertAdjacentHTML|document\.write|URLSearchParams/);
    assert.doesNotMatch(html, /<(script|link|img)[^>]+(src|href)=["']?(https?:)?\/\//);
  });
}

// A time of day on the agenda is the console's: the same table, over midnight and the clock changes.
test('agenda.html takes each time of day as the console does', () => {
  const html = readFileSync(join(web, 'agenda.html'), 'utf8');
  const source = /function timeOfDay\(text, reference\) \{[\s\S]*?\n  \}\n/.exec(html)[0];
  // eslint-disable-next-line no-new-func
  const timeOfDay = new Function(`${source}; return timeOfDay;`)();
  const table = JSON.parse(readFileSync(join(web, '../../../tests/fixtures/time_of_day.json'), 'utf8'));
  const saved = process.env.TZ;
  process.env.TZ = table.zone;
  try {
    const local = (text) => { const [d, t] = text.split(' '); return new Date(`${d}T${t}`).getTime(); };
    const pad = (n) => String(n).padStart(2, '0');
    const format = (ms) => {
      const d = new Date(ms);
      return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    };
    for (const c of table.cases) assert.equal(format(timeOfDay(c.time, local(c.reference))), c.instant, c.name);
  } finally {
    if (saved === undefined) delete process.env.TZ; else process.env.TZ = saved;
  }
});
