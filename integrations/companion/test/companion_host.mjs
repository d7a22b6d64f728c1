// Runs the module as Companion runs it (a child process speaking the module API over Node's IPC channel)
// and plays Companion's side: registers it, initialises it with a configuration, subscribes feedbacks,
// executes actions, and records the variables and feedback values it publishes.
import { fork } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

export class CompanionHost {
  variables = {};
  feedbacks = {};  // feedback instance id -> last value
  logs = [];
  statuses = [];
  #pending = new Map();
  #nextId = 1;

  static async start({ config, secrets, feedbacks = {}, entry = join(root, 'src/main.js'),
    manifest = join(root, 'companion/manifest.json') }) {
    const host = new CompanionHost();
    host.child = fork(entry, [], {
      env: { ...process.env, MODULE_MANIFEST: manifest, CONNECTION_ID: 'cuevane1',
        VERIFICATION_TOKEN: 'test' },
      stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
    });
    host.child.on('message', (msg) => host.#received(msg));
    await host.#until(() => host.registered, 'registration');
    await host.call('init', {
      label: 'cuevane', isFirstInit: false, config, secrets, lastUpgradeIndex: -1, actions: {}, feedbacks: {},
    });
    // Companion subscribes the buttons' feedbacks once the connection is up.
    await host.call('updateFeedbacks', {
      feedbacks: Object.fromEntries(Object.entries(feedbacks).map(([id, [feedbackId, options]]) => [id, {
        id, controlId: `bank:${id}`, feedbackId, options: options ?? {}, disabled: false, upgradeIndex: null,
        isInverted: false,
      }])),
    });
    return host;
  }

  #received(msg) {
    if (msg.direction === 'response') {
      const waiting = this.#pending.get(msg.callbackId);
      this.#pending.delete(msg.callbackId);
      waiting?.({ success: msg.success, payload: msg.payload ? JSON.parse(msg.payload) : undefined });
      return;
    }
    const payload = msg.payload ? JSON.parse(msg.payload) : undefined;
    switch (msg.name) {
      case 'register':
        this.registered = true;
        break;
      case 'setVariableValues':
        for (const { id, value } of payload.newValues) this.variables[id] = value;
        break;
      case 'setVariableDefinitions':
        this.variableDefinitions = payload.variables;
        break;
      case 'setActionDefinitions':
        this.actionDefinitions = payload.actions;
        break;
      case 'setPresetDefinitions':
        this.presets = payload.presets;
        break;
      case 'updateFeedbackValues':
        for (const { id, value } of payload.values) this.feedbacks[id] = value;
        break;
      case 'log-message':
        this.logs.push(payload.message);
        break;
      case 'set-status':
        this.statuses.push(payload.status);
        break;
      default:
        break;
    }
    if (msg.callbackId) {
      this.child.send({ direction: 'response', callbackId: msg.callbackId, success: true, payload: JSON.stringify({}) });
    }
  }

  call(name, payload) {
    const callbackId = this.#nextId++;
    return new Promise((resolve) => {
      this.#pending.set(callbackId, resolve);
      this.child.send({ direction: 'call', name, payload: JSON.stringify(payload), callbackId });
    });
  }

  // Runs an action as a button press does; resolves with { success, error }.
  async action(actionId, options = {}) {
    const answer = await this.call('executeAction', {
      action: { id: `a${this.#nextId}`, controlId: 'bank:1', actionId, options, disabled: false, upgradeIndex: null },
      surfaceId: undefined,
    });
    if (!answer.success) return { success: false, error: JSON.stringify(answer.payload) };
    return { success: answer.payload.success, error: answer.payload.errorMessage };
  }

  async #until(test, what, timeoutMs = 8000) {
    const end = Date.now() + timeoutMs;
    while (!test()) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  }

  // Waits until a variable has the value (or passes the test).
  waitVariable(id, expected, timeoutMs) {
    const test = typeof expected === 'function' ? () => expected(this.variables[id]) : () => this.variables[id] === expected;
    return this.#until(test, `variable ${id} = ${expected} (is ${JSON.stringify(this.variables[id])})`, timeoutMs);
  }

  waitFeedback(id, expected, timeoutMs) {
    return this.#until(() => this.feedbacks[id] === expected, `feedback ${id} = ${expected}`, timeoutMs);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    this.child.kill('SIGTERM');
    await new Promise((resolve) => this.child.once('exit', resolve));
  }
}
