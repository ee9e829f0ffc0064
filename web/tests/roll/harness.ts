// Puts the roll's modules on the window so the browser tests can drive them.
import { readSong } from '../../src/midi-song';
import { PianoRoll } from '../../src/piano-roll';
import { Player, renderOffline } from '../../src/player';

const container = document.getElementById('roll');
if (!container) throw new Error('harness: no #roll');
const roll = new PianoRoll(container);

Object.assign(window, { harness: { readSong, roll, Player, renderOffline, ready: true } });
