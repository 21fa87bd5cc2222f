#!/usr/bin/python3
# Starts like an engine, then never finishes. Ends on the termination signal.
import json, sys, time

sys.stdin.read()
print(json.dumps({"type": "thread.started", "thread_id": "hang"}), flush=True)
print(json.dumps({"type": "turn.started"}), flush=True)
while True:
    time.sleep(3600)
