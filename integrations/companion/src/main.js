// The Cuevane connection in Companion: actions through the remote control API, variables and feedbacks
// live from the viewers' WebSocket.
import base from '@companion-module/base';
import { CuevaneLink } from './link.js';
import { ControlError, requestFor, scheduleOf, send } from './control.js';
import { actionDefinitions, feedbackDefinitions, presetDefinitions, VARIABLES } from './definitions.js';
import { msUntilNextSecond, scheduleInUse, variablesOf, viewOf } from './show.js';

const { InstanceBase, InstanceStatus, runEntrypoint } = base;

const FEEDBACK_IDS = ['running', 'paused', 'colour', 'overtime', 'blackout', 'message', 'connected'];

class CuevaneInstance extends InstanceBase {
  #config = { host: '127.0.0.1', port: 8080 };
  #key = '';
  #link = null;
  #clockOffset = 0;  // the server's clock minus ours
  #schedule = null;
  #scheduleAsked = false;
  #scheduleAgain = false;  // a change came while the figures were being asked
  #tick = null;
  #variables = {};
  #view = viewOf(null, 0, false, null);

  async init(config, _isFirstInit, secrets) {
    this.setActionDefinitions(actionDefinitions((id, options) => this.#run(id, options)));
    this.setFeedbackDefinitions(feedbackDefinitions(() => this.#view));
    this.setVariableDefinitions(VARIABLES);
    this.setPresetDefinitions(presetDefinitions(this.label));
    await this.configUpdated(config, secrets);
  }

  async configUpdated(config, secrets) {
    this.#config = { host: String(config?.host || '127.0.0.1').trim(), port: Number(config?.port) || 8080 };
    this.#key = String(secrets?.key ?? '').trim();
    this.#connect();
  }

  async destroy() {
    clearTimeout(this.#tick);
    this.#link?.stop();
    this.#link = null;
  }

  getConfigFields() {
    return [
      { type: 'textinput', id: 'host', label: 'Adresse de Cuevane', width: 8, default: '127.0.0.1' },
      { type: 'number', id: 'port', label: 'Port', width: 4, default: 8080, min: 1, max: 65535 },
      {
        type: 'secret-text', id: 'key', label: 'Clé de contrôle à distance (Configuration → Contrôle à distance)',
        width: 12, default: '',
      },
    ];
  }

  #connect() {
    this.#link?.stop();
    this.#schedule = null;
    this.updateStatus(InstanceStatus.Connecting);
    const link = new CuevaneLink(this.#config.host, this.#config.port);
    link.on('state', (state) => {
      if (typeof state.utc_now === 'number') this.#clockOffset = state.utc_now - Date.now();
      this.#askSchedule(state);
      this.#refresh();
    });
    link.on('refused', (reason) => this.log('warn', `Message du serveur refusé : ${reason}`));
    link.on('connected', (connected, reason) => {
      if (connected) this.updateStatus(this.#key ? InstanceStatus.Ok : InstanceStatus.BadConfig,
        this.#key ? null : 'Clé manquante : les actions sont refusées');
      else this.updateStatus(InstanceStatus.ConnectionFailure, reason ?? null);
      this.#refresh();
    });
    this.#link = link;
    link.start();
  }

  // Ahead/behind and the projected end come from the app itself, once per change while they are in use.
  #askSchedule(state) {
    if (!scheduleInUse(state) || !this.#key) {
      this.#schedule = null;
      return;
    }
    if (this.#scheduleAsked) {
      this.#scheduleAgain = true;
      return;
    }
    this.#scheduleAsked = true;
    scheduleOf(this.#config.host, this.#config.port, this.#key).then((schedule) => {
      this.#schedule = schedule;
    }, () => {}).finally(() => {
      this.#scheduleAsked = false;
      if (this.#scheduleAgain && this.#link?.state) {
        this.#scheduleAgain = false;
        this.#askSchedule(this.#link.state);
      }
      this.#refresh();
    });
  }

  // Recomputes what the buttons show; sends Companion only what changed, and wakes at the next second
  // of the countdown while it runs.
  #refresh() {
    clearTimeout(this.#tick);
    const link = this.#link;
    const before = this.#view;
    this.#view = viewOf(link?.state ?? null, Date.now() + this.#clockOffset, link?.connected === true, this.#schedule);
    const values = variablesOf(this.#view);
    const changed = {};
    for (const [id, value] of Object.entries(values)) if (this.#variables[id] !== value) changed[id] = value;
    if (Object.keys(changed).length) {
      this.#variables = values;
      this.setVariableValues(changed);
    }
    const feedbacks = FEEDBACK_IDS.filter((id) => feedbackInputs(id).some((key) => before[key] !== this.#view[key]));
    if (feedbacks.length) this.checkFeedbacks(...feedbacks);
    const wait = msUntilNextSecond(this.#view);
    if (wait !== null) this.#tick = setTimeout(() => this.#refresh(), wait);
  }

  async #run(actionId, options) {
    try {
      const request = requestFor(actionId, options, this.#link?.state);
      await send(this.#config.host, this.#config.port, this.#key, request);
    } catch (error) {
      const text = error instanceof ControlError ? error.message : String(error);
      this.log('warn', `Action « ${actionId} » refusée : ${text}`);
      throw error;
    }
  }
}

// The view's keys a feedback reads.
function feedbackInputs(id) {
  switch (id) {
    case 'colour': return ['colour', 'status'];
    case 'message': return ['messageVisible', 'messageColour'];
    default: return [id];
  }
}

runEntrypoint(CuevaneInstance, []);
