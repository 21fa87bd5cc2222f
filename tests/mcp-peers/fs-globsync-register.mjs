// Node 20 has no fs.globSync (Node 22 has), and the conformance suite imports it at
// start-up for a command we never run. Load with `node --import ./fs-globsync-register.mjs`:
// on a Node without it, the suite's import of "fs" is served by a module that adds
// globSync from the installed glob package. On Node 22 and later nothing changes.
import * as fs from 'node:fs';
import { register } from 'node:module';

if (typeof fs.globSync !== 'function') {
    register('./fs-globsync-hooks.mjs', import.meta.url);
}
