#include "engine/transcode.h"

int engine_transcode()
{
    return 0;
}
