#!/usr/bin/python3
# Floods both streams with a mix of engine events and terminal text. The prompt
# may name the number of standard-output lines (default 100000); the last line
# is {"type": "flood.done", "lines": N}.
import json, re, sys

prompt = sys.stdin.read()
match = re.search(r'\d+', prompt)
count = int(match.group(0)) if match else 100000
out = sys.stdout
shapes = [
    lambda i: json.dumps({"type": "item.completed", "item": {"id": "item_%d" % i, "type": "reasoning",
                                                            "text": "step %d: looking at the files" % i}}),
    lambda i: json.dumps({"type": "item.completed", "item": {"id": "item_%d" % i, "type": "function_call",
                                                            "call_id": "call_%d" % i, "name": "shell",
                                                            "arguments": json.dumps({"command": ["ls", "-la"],
                                                                                     "workdir": "project/src"})}}),
    lambda i: json.dumps({"type": "item.completed", "item": {"id": "item_%d" % i, "type": "function_call_output",
                                                            "call_id": "call_%d" % (i - 1),
                                                            "output": "total 8\nREADME.md\nsrc\n"}}),
    lambda i: "plain line %d from a build tool" % i,
    lambda i: json.dumps({"type": "item.completed", "item": {"id": "item_%d" % i, "type": "agent_message",
                                                            "text": "progress %d" % i}}),
]
for i in range(count - 1):
    out.write(shapes[i % len(shapes)](i))
    out.write("\n")
    if i % 1000 == 0:
        sys.stderr.write("stderr line %d\n" % i)
out.write(json.dumps({"type": "flood.done", "lines": count}) + "\n")
out.flush()
