#!/usr/bin/python3
# Records how it was started (arguments, environment, working folder, the
# prompt) into engine-record.json in the working folder, prints a few answers
# and writes the last message file unless the prompt says "no-last-message".
import json, os, sys

prompt = sys.stdin.buffer.read().decode("utf-8")
args = sys.argv[1:]
with open("engine-record.json", "w", encoding="utf-8") as f:
    json.dump({"argv": args, "env": dict(os.environ), "cwd": os.getcwd(), "stdin": prompt}, f, ensure_ascii=False)

def say(text):
    print(json.dumps({"type": "item.completed", "item": {"type": "agent_message", "text": text}},
                     ensure_ascii=False), flush=True)

print(json.dumps({"type": "thread.started", "thread_id": "record"}), flush=True)
say("первый")
say("первый")
say("второй")
say("первый")
print("note on stderr", file=sys.stderr, flush=True)
if "no-last-message" not in prompt and "--output-last-message" in args:
    path = args[args.index("--output-last-message") + 1]
    with open(path, "w", encoding="utf-8") as f:
        f.write("  итоговый ответ\n")
print(json.dumps({"type": "turn.completed", "usage": {"input_tokens": 1, "output_tokens": 1}}), flush=True)
