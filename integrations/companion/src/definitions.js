// What the module offers Companion: actions, feedbacks, variables and presets.
import base from '@companion-module/base';

const { combineRgb } = base;

const WHITE = combineRgb(255, 255, 255);
const BLACK = combineRgb(0, 0, 0);
export const COLOURS = {
  green: combineRgb(46, 125, 50),
  orange: combineRgb(230, 145, 0),
  red: combineRgb(198, 40, 40),
};

const COLOUR_CHOICES = [
  { id: 'green', label: 'Vert' },
  { id: 'orange', label: 'Orange' },
  { id: 'red', label: 'Rouge' },
];
const ON_OFF_CHOICES = [
  { id: 'on', label: 'Activer' },
  { id: 'off', label: 'Désactiver' },
  { id: 'toggle', label: 'Basculer' },
];

const timeField = (label, value) => ({
  type: 'textinput', id: 'time', label: `${label} (m:ss ou h:mm:ss)`, default: value, regex: '/^\\d{1,5}(:\\d{1,2}){0,2}$/',
});
const onOffField = { type: 'dropdown', id: 'mode', label: 'Mode', default: 'toggle', choices: ON_OFF_CHOICES };

// Action ids and their options; `run(actionId, options)` sends them.
export function actionDefinitions(run) {
  const action = (name, options = []) => ({ name, options, callback: (event) => run(event.actionId, event.options) });
  return {
    start: action('Lancer'),
    pause: action('Pause'),
    toggle: action('Lancer / pause'),
    reset: action('Remettre à zéro'),
    next: action('Timer suivant'),
    previous: action('Timer précédent'),
    add: action('Ajouter du temps', [timeField('Temps', '1:00')]),
    subtract: action('Retirer du temps', [timeField('Temps', '1:00')]),
    select: action('Choisir un timer', [
      { type: 'number', id: 'position', label: 'Position (à partir de 1)', default: 1, min: 1, max: 10000 },
    ]),
    message_show: action('Afficher un message', [
      { type: 'textinput', id: 'text', label: 'Message', default: '' },
      { type: 'dropdown', id: 'color', label: 'Couleur', default: 'green', choices: COLOUR_CHOICES },
    ]),
    message_hide: action('Masquer le message'),
    message_flash: action('Faire clignoter le message'),
    blackout: action('Écran noir', [onOffField]),
    autoadvance: action('Enchaînement automatique', [onOffField]),
    overtime: action('Compter le dépassement', [onOffField]),
  };
}

// Feedbacks read the last view (see show.js).
export function feedbackDefinitions(view) {
  const flag = (name, test, bgcolor, options = []) => ({
    type: 'boolean', name, options, defaultStyle: { bgcolor, color: WHITE }, callback: (fb) => test(view(), fb.options),
  });
  return {
    running: flag('En cours', (v) => v.running, COLOURS.green),
    paused: flag('En pause', (v) => v.paused, COLOURS.orange),
    colour: flag('Couleur du temps restant', (v, o) => v.status !== 'aucun' && v.colour === o.colour, COLOURS.orange, [
      { type: 'dropdown', id: 'colour', label: 'Couleur', default: 'orange', choices: COLOUR_CHOICES },
    ]),
    overtime: flag('Dépassement', (v) => v.overtime, COLOURS.red),
    blackout: flag('Écran noir', (v) => v.blackout, BLACK),
    message: flag('Message affiché', (v, o) => v.messageVisible && (o.colour === 'any' || v.messageColour === o.colour),
      COLOURS.green, [{
        type: 'dropdown', id: 'colour', label: 'Couleur', default: 'any',
        choices: [{ id: 'any', label: 'Toutes' }, ...COLOUR_CHOICES],
      }]),
    connected: flag('Connecté', (v) => v.connected, COLOURS.green),
  };
}

export const VARIABLES = [
  { variableId: 'title', name: 'Titre du timer en cours' },
  { variableId: 'speaker', name: 'Orateur du timer en cours' },
  { variableId: 'remaining', name: 'Temps restant (mm:ss, + en dépassement)' },
  { variableId: 'remaining_hms', name: 'Temps restant (hh:mm:ss, + en dépassement)' },
  { variableId: 'remaining_seconds', name: 'Temps restant en secondes (négatif en dépassement)' },
  { variableId: 'state', name: 'État (en cours, en pause, prêt, aucun)' },
  { variableId: 'colour', name: 'Couleur du temps restant (green, orange, red)' },
  { variableId: 'message', name: 'Message affiché' },
  { variableId: 'message_colour', name: 'Couleur du message affiché' },
  { variableId: 'ahead_behind', name: 'Avance ou retard (horaire prévu en usage)' },
  { variableId: 'projected_end', name: 'Fin prévue (horaire prévu en usage)' },
  { variableId: 'planned_end', name: 'Fin planifiée (horaire prévu en usage)' },
  { variableId: 'next_title', name: 'Titre du timer suivant' },
  { variableId: 'position', name: 'Position du timer en cours' },
  { variableId: 'count', name: 'Nombre de timers' },
  { variableId: 'connected', name: 'Connecté à Cuevane' },
];

const DEFAULT_MESSAGES = [
  { color: 'green', text: 'Encore 5 minutes' },
  { color: 'orange', text: 'Merci de conclure' },
  { color: 'red', text: 'Temps écoulé' },
];

export function presetDefinitions(label) {
  const button = (category, name, text, actionId, options = {}, feedbacks = [], bgcolor = BLACK) => ({
    type: 'button', category, name,
    style: { text, size: 'auto', color: WHITE, bgcolor },
    steps: [{ down: [{ actionId, options }], up: [] }],
    feedbacks,
  });
  const remaining = `$(${label}:remaining)`;
  const colourFeedbacks = ['orange', 'red'].map((colour) => ({
    feedbackId: 'colour', options: { colour }, style: { bgcolor: COLOURS[colour], color: WHITE },
  }));
  return {
    toggle: button('Transport', 'Lancer / pause', `$(${label}:title)\\n${remaining}`, 'toggle', {}, [
      { feedbackId: 'running', options: {}, style: { bgcolor: COLOURS.green, color: WHITE } },
      ...colourFeedbacks,
      { feedbackId: 'overtime', options: {}, style: { bgcolor: COLOURS.red, color: WHITE } },
    ]),
    start: button('Transport', 'Lancer', '▶', 'start', {}, [
      { feedbackId: 'running', options: {}, style: { bgcolor: COLOURS.green, color: WHITE } },
    ]),
    pause: button('Transport', 'Pause', '⏸', 'pause', {}, [
      { feedbackId: 'paused', options: {}, style: { bgcolor: COLOURS.orange, color: WHITE } },
    ]),
    previous: button('Transport', 'Timer précédent', '⏮', 'previous'),
    reset: button('Transport', 'Remettre à zéro', '↺', 'reset'),
    next: button('Transport', 'Timer suivant', `⏭\\n$(${label}:next_title)`, 'next'),
    remaining: button('Transport', 'Temps restant', remaining, 'toggle', {}, colourFeedbacks),
    blackout: button('Transport', 'Écran noir', 'Noir', 'blackout', { mode: 'toggle' }, [
      { feedbackId: 'blackout', options: {}, style: { bgcolor: COLOURS.red, color: WHITE } },
    ]),
    add_minute: button('Temps', '+1 min', '+1 min', 'add', { time: '1:00' }),
    subtract_minute: button('Temps', '−1 min', '−1 min', 'subtract', { time: '1:00' }),
    ...Object.fromEntries(DEFAULT_MESSAGES.map(({ color, text }) => [`message_${color}`, button(
      'Messages', text, text, 'message_show', { text, color },
      [{ feedbackId: 'message', options: { colour: color }, style: { bgcolor: COLOURS[color], color: WHITE } }],
    )])),
    message_hide: button('Messages', 'Masquer le message', 'Masquer', 'message_hide'),
  };
}
