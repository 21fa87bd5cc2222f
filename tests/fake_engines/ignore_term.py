#!/usr/bin/python3
# Ignores the termination signal: only a kill stops it.
import json, signal, sys, time

signal.signal(signal.SIGTERM, signal.SIG_IGN)
sys.stdin.read()
print(json.dumps({"type": "thread.started", "thread_id": "stubborn"}), flush=True)
while True:
    time.sleep(3600)
