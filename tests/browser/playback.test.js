// Playback through the bridge. These cases join when the control's player lands (ocx/playback):
// each becomes a test like those of pages.test.js, with SONAVEL_WAVEOUT=file:…,fast so that the
// played samples can be checked.
"use strict";

const test = require("node:test");

test.todo("PlayTempFile after a recording plays temp.mp3 and calls its completion callback once");
test.todo("PlayWaveFile with a WAV file plays it; PlayStop calls the completion callback at once");
test.todo("a new playback started from inside the completion callback of the previous one plays");
test.todo("closing the tab during a playback stops it and releases the control");
