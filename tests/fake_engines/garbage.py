#!/usr/bin/python3
# Writes what a careless terminal program writes: malformed UTF-8, colour and
# title escape sequences, NULs, CR-only and CRLF line ends, broken JSON, and
# finally a valid answer.
import json, sys

sys.stdin.read()
out = sys.stdout.buffer
err = sys.stderr.buffer
out.write(b'\xff\xfe broken \xc3\x28 bytes\n')
out.write(b'\x1b[31mError: build failed\x1b[0m\r\n')
out.write(b'\x1b]0;window title\x07plain \x00text\r')
out.write(b'{"type": "item.completed", "item": {"type": "agent_message", "text": "\xd0\xbe\xd1\x82\xd0\xb2\xd0\xb5\xd1\x82 \xff"}}\n')
out.write(b'{"type": "item.completed", "item": \n')
out.write(b'[1, 2, 3]\n')
out.write(b'"just a string"\n')
out.write(b'{"type": 42}\n')
out.flush()
err.write(b'\x1b[1;31m\xd0\x9e\xd0\xa8\xd0\x98\xd0\x91\xd0\x9a\xd0\x90\x1b[0m: \xfe disk\n')
err.write(b'item completed\n')
err.flush()
