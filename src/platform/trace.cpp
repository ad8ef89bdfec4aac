/*
 * Discards every trace message, whatever its level, format or arguments.
 */
#include "platform/trace.h"

void traceLine(int, const char*, ...) {}
