// The question asked before a player or world action, in plain words
// rather than the action's name on the wire ("world-night").

const QUESTIONS = {
  'heal': (who) => 'Heal ' + who + '?',
  'kick': (who) => 'Kick ' + who + ' from the server?',
  'ban': (who) => 'Ban ' + who + ' from the server?',
  'unban': (who) => 'Unban ' + who + '?',
  'op': (who) => 'Make ' + who + ' an operator?',
  'deop': (who) => 'Take operator rights away from ' + who + '?',
  'whitelist-add': (who) => 'Add ' + who + ' to the whitelist?',
  'whitelist-remove': (who) => 'Remove ' + who + ' from the whitelist?',
  'world-day': (world) => 'Make it day in ' + world + '?',
  'world-night': (world) => 'Make it night in ' + world + '?',
  'world-clear': (world) => 'Clear the weather in ' + world + '?',
};

export function actionQuestion(action, target) {
  const ask = Object.prototype.hasOwnProperty.call(QUESTIONS, action) ? QUESTIONS[action] : null;
  return ask ? ask(target) : 'Carry out this action for ' + target + '?';
}
