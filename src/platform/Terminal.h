#pragma once
// Whether the standard error stream is an interactive terminal: a command-line tool shows its
// running progress there, and keeps logs and pipes free of it.

bool StderrIsTerminal();
