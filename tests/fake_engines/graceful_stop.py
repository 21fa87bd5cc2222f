#!/usr/bin/python3
# Finishes its turn cleanly (exit status 0) when asked to stop.
import json, signal, sys, time

def stop(signum, frame):
    print(json.dumps({"type": "item.completed", "item": {"type": "agent_message", "text": "остановлено"}}), flush=True)
    sys.exit(0)

signal.signal(signal.SIGTERM, stop)
sys.stdin.read()
print(json.dumps({"type": "thread.started", "thread_id": "graceful"}), flush=True)
while True:
    time.sleep(3600)
