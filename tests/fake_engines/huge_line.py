#!/usr/bin/python3
# One 10 MB line without a break, then an ordinary answer.
import json, sys

sys.stdin.read()
chunk = b'x' * (1024 * 1024)
for _ in range(10):
    sys.stdout.buffer.write(chunk)
sys.stdout.buffer.write(b'\n')
sys.stdout.buffer.write((json.dumps({"type": "item.completed",
                                     "item": {"type": "agent_message", "text": "after the long line"}}) + "\n").encode())
sys.stdout.flush()
