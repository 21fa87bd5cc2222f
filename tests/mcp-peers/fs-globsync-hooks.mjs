// Module resolution hook (see fs-globsync-register.mjs): "fs" imported from the
// conformance suite resolves to fs-globsync.mjs; every other import is left alone.
const shim = new URL('./fs-globsync.mjs', import.meta.url).href;

export async function resolve(specifier, context, nextResolve) {
    if ((specifier === 'fs' || specifier === 'node:fs') && context.parentURL
        && context.parentURL.includes('/@modelcontextprotocol/conformance/')) {
        return { url: shim, shortCircuit: true };
    }
    return nextResolve(specifier, context);
}
