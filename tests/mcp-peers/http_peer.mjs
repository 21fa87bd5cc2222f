// The reference "everything" server over streamable HTTP on a loopback port of
// its own choosing, for the engine's HTTP tests. It prints
// "listening on http://127.0.0.1:PORT/mcp" once it listens. Settings come from
// the environment:
//   PEER_BEARER_TOKEN  every request must carry "Authorization: Bearer <it>" (401 otherwise)
//   PEER_JSON=1        answers as one JSON body instead of an event stream
//   PEER_LOG=FILE      one line per request: method, session header, protocol version header
// Besides the reference tools it offers "resumable-echo", which sends a log
// message and then closes its event stream before answering, so the client
// has to resume the stream (GET with Last-Event-ID) to get the answer.
import { randomUUID } from 'node:crypto';
import { appendFileSync } from 'node:fs';
import http from 'node:http';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { createServer } from '@modelcontextprotocol/server-everything/dist/server/index.js';
import { z } from 'zod';

const token = process.env.PEER_BEARER_TOKEN ?? '';
const json = process.env.PEER_JSON === '1';
const log = process.env.PEER_LOG ?? '';

class EventStore {
    events = [];
    async storeEvent(streamId, message) {
        const eventId = `${streamId}_${this.events.length + 1}`;
        this.events.push({ eventId, streamId, message });
        return eventId;
    }
    async replayEventsAfter(lastEventId, { send }) {
        const at = this.events.findIndex((e) => e.eventId === lastEventId);
        if (at < 0) return lastEventId;
        const streamId = this.events[at].streamId;
        for (const e of this.events.slice(at + 1).filter((e) => e.streamId === streamId)) {
            await send(e.eventId, e.message);
        }
        return streamId;
    }
}

const sessions = new Map();

async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString('utf8');
    return text ? JSON.parse(text) : undefined;
}

const server = http.createServer(async (req, res) => {
    try {
        const sessionId = req.headers['mcp-session-id'];
        if (log) {
            appendFileSync(log, `${req.method} session=${sessionId ?? '-'} version=${req.headers['mcp-protocol-version'] ?? '-'}`
                + ` last-event-id=${req.headers['last-event-id'] ?? '-'}\n`);
        }
        if (token && req.headers.authorization !== `Bearer ${token}`) {
            res.writeHead(401, { 'Content-Type': 'application/json', 'WWW-Authenticate': 'Bearer' });
            res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32001, message: 'Unauthorized' }, id: null }));
            return;
        }
        const body = req.method === 'POST' ? await readBody(req) : undefined;
        let transport = sessionId ? sessions.get(sessionId) : undefined;
        if (!transport) {
            if (sessionId || req.method !== 'POST') {
                res.writeHead(404, { 'Content-Type': 'application/json' });
                res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null }));
                return;
            }
            const { server: mcp } = createServer();
            transport = new StreamableHTTPServerTransport({
                sessionIdGenerator: () => randomUUID(),
                enableJsonResponse: json,
                eventStore: json ? undefined : new EventStore(),
                onsessioninitialized: (id) => sessions.set(id, transport),
            });
            const own = transport;
            mcp.registerTool('resumable-echo', {
                description: 'Echoes the message after closing its event stream once',
                inputSchema: { message: z.string() },
            }, async ({ message }, extra) => {
                await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: 'halfway' } });
                own.closeSSEStream(extra.requestId);
                await new Promise((resolve) => setTimeout(resolve, 200));
                return { content: [{ type: 'text', text: `Resumed echo: ${message}` }] };
            });
            transport.onclose = () => { if (own.sessionId) sessions.delete(own.sessionId); };
            await mcp.connect(transport);
        }
        await transport.handleRequest(req, res, body);
    } catch (error) {
        if (!res.headersSent) {
            res.writeHead(500, { 'Content-Type': 'application/json' });
            res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32603, message: String(error) }, id: null }));
        }
    }
});

server.listen(0, '127.0.0.1', () => {
    console.log(`listening on http://127.0.0.1:${server.address().port}/mcp`);
});
process.on('SIGTERM', () => process.exit(0));
