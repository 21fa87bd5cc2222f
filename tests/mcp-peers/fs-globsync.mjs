// node:fs with globSync from the glob package (fs-globsync-register.mjs says why).
export * from 'node:fs';
export { default } from 'node:fs';
export { globSync } from 'glob';
