#!/usr/bin/python3
# Answers in two halves: three messages, then it waits until a file named "go"
# appears in its working folder (the test decides when), then three more, the
# last message file and the end of its turn.
import json, os, sys, time

sys.stdin.buffer.read()
args = sys.argv[1:]

def say(text):
    print(json.dumps({"type": "item.completed", "item": {"type": "agent_message", "text": text}},
                     ensure_ascii=False), flush=True)

print(json.dumps({"type": "thread.started", "thread_id": "halves"}), flush=True)
for n in (1, 2, 3):
    say("шаг %d" % n)
while not os.path.exists("go"):
    time.sleep(0.02)
for n in (4, 5, 6):
    say("шаг %d" % n)
if "--output-last-message" in args:
    with open(args[args.index("--output-last-message") + 1], "w", encoding="utf-8") as f:
        f.write("готово в два приёма\n")
print(json.dumps({"type": "turn.completed", "usage": {"input_tokens": 1, "output_tokens": 1}}), flush=True)
