// A stdio MCP server of our own, built with the protocol's SDK, for what the
// reference servers do not show: a tool list in pages, and requests of the
// server to the client in the middle of a call. Settings from the environment
// (the engine passes the server's env table):
//   PEER_LOG=FILE   lines "stdin closed" / "terminated" as the server ends
//   PEER_PAGES=N    tools/list answers in N pages of two tools (default 3)
import { appendFileSync } from 'node:fs';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import {
    CallToolRequestSchema, EmptyResultSchema, ListRootsResultSchema, ListToolsRequestSchema,
} from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';

const log = (line) => { if (process.env.PEER_LOG) appendFileSync(process.env.PEER_LOG, `${line}\n`); };
const pages = Number(process.env.PEER_PAGES ?? '3');
const tools = [];
for (let page = 1; page <= pages; ++page) {
    for (const n of [1, 2]) {
        tools.push({
            name: `paged_${page}_${n}`,
            description: `Tool ${n} of page ${page}`,
            inputSchema: { type: 'object', properties: {} },
        });
    }
}
tools.push({
    name: 'ask_client',
    description: 'Asks the client for its roots, pings it and sends it a request it cannot know, then tells what it answered',
    inputSchema: { type: 'object', properties: {} },
});

const server = new Server({ name: 'orvane-scripted-peer', version: '1.0.0' }, { capabilities: { tools: {}, logging: {} } });

server.setRequestHandler(ListToolsRequestSchema, async (request) => {
    const page = Number(request.params?.cursor ?? '1');
    const last = page >= pages;
    const slice = tools.slice((page - 1) * 2, last ? tools.length : page * 2);
    return last ? { tools: slice } : { tools: slice, nextCursor: String(page + 1) };
});

server.setRequestHandler(CallToolRequestSchema, async (request) => {
    const name = request.params.name;
    if (name.startsWith('paged_')) {
        return { content: [{ type: 'text', text: `${name} answered` }] };
    }
    if (name !== 'ask_client') {
        return { content: [{ type: 'text', text: `no tool ${name}` }], isError: true };
    }
    await server.notification({ method: 'notifications/message', params: { level: 'info', data: 'asking the client' } });
    const roots = await server.request({ method: 'roots/list' }, ListRootsResultSchema);
    await server.request({ method: 'ping' }, EmptyResultSchema);
    let unknown;
    try {
        await server.request({ method: 'orvane/unknown' }, z.object({}).passthrough());
        unknown = 'answered';
    } catch (error) {
        unknown = `error ${error.code}`;
    }
    await server.notification({ method: 'notifications/message', params: { level: 'info', data: 'done asking' } });
    return { content: [{ type: 'text', text: `roots=${roots.roots.map((r) => r.uri).join(',')} ping=ok unknown=${unknown}` }] };
});

process.stdin.on('end', () => { log('stdin closed'); process.exit(0); });
process.on('SIGTERM', () => { log('terminated'); process.exit(0); });
await server.connect(new StdioServerTransport());
