// traceLine(level, format, ...): the program's trace hook. Level 0 is for
// errors, 2 for progress. It keeps nothing: no trace reaches a file or the user.
#pragma once

void traceLine(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
