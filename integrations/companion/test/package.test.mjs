// The module as the module tools package it for Companion: the built archive loads and works.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Show } from '../../../tests/browser/harness.mjs';
import { CompanionHost } from './companion_host.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

test('the packaged module loads in a Companion host and drives the show', async (t) => {
  const out = mkdtempSync(join(tmpdir(), 'cuevane-companion-'));
  t.after(() => rmSync(out, { recursive: true, force: true }));
  const version = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).version;
  // The tools build in pkg/ beside the sources: the archive goes to the test's folder, pkg/ is removed.
  t.after(() => rmSync(join(root, 'pkg'), { recursive: true, force: true }));
  execFileSync(join(root, 'node_modules/.bin/companion-module-build'), ['--output', join(out, 'module')],
    { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] });
  execFileSync('tar', ['xzf', join(out, 'module.tgz'), '-C', out]);
  assert.deepEqual(readdirSync(join(out, 'pkg')).sort(), ['LICENSE', 'companion', 'main.js', 'package.json']);
  const manifest = JSON.parse(readFileSync(join(out, 'pkg/companion/manifest.json'), 'utf8'));
  assert.equal(manifest.version, version);
  assert.match(manifest.runtime.apiVersion, /^1\.\d+\.\d+$/);

  const show = await Show.start();
  t.after(() => show.stop());
  await show.send('add Accueil|Marie|300000');
  const key = await show.send('remote');
  const host = await CompanionHost.start({
    config: { host: '127.0.0.1', port: show.port }, secrets: { key },
    entry: join(out, 'pkg/main.js'), manifest: join(out, 'pkg/companion/manifest.json'),
  });
  t.after(() => host.stop());
  await host.waitVariable('connected', true);
  assert.equal((await host.action('select', { position: 1 })).success, true);
  await host.waitVariable('title', 'Accueil');
});
