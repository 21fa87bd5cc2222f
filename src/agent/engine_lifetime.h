#pragma once

class QProcess;

namespace orvane {

// The engine ends with the program, however the program ends (a crash, a
// kill, a power cut of the session): nobody would read its output or
// complete its run. Call before the process starts.
void tieToProgramLifetime(QProcess &process);

// The part that needs the started process (Windows: it joins the program's
// job). Call once it runs.
void adoptStartedEngine(QProcess &process);

} // namespace orvane
