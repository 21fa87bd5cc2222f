#!/usr/bin/python3
# Fails like the engine does: error lines on both streams, exit status 1.
import json, sys

sys.stdin.read()
print(json.dumps({"type": "thread.started", "thread_id": "failing"}), flush=True)
print(json.dumps({"type": "turn.started"}), flush=True)
print("warning: retrying request", file=sys.stderr, flush=True)
print(json.dumps({"type": "error", "message": "stream disconnected before completion"}), flush=True)
print(json.dumps({"type": "turn.failed", "message": "turn failed",
                  "error": {"message": "Rate limit reached for requests (429)"}}), flush=True)
print("fatal: giving up", file=sys.stderr, flush=True)
sys.exit(1)
