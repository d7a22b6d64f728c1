// The pages must run on old tablets and TVs: ES5 syntax only, text inserted with textContent only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'acorn';

const web = join(dirname(fileURLToPath(import.meta.url)), '../../src/app/web');

for (const name of ['viewer.html', 'debug.html', 'agenda.html', 'clock.html']) {
  test(`${name} is ES5 and self-contained`, () => {
    const html = readFileSync(join(web, name), 'utf8');
    const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    assert.equal(scripts.length, 1);
    assert.doesNotThrow(() => parse(scripts[0], { ecmaVersion: 5 }));
    assert.doesNotMatch(scripts[0], /innerHTML|outerHTML|insertAdjacentHTML|document\.write|URLSearchParams/);
    assert.doesNotMatch(html, /<(script|link|img)[^>]+(src|href)=["']?(https?:)?\/\//);
  });
}
