// The lister's own part of `talverin --check`: TALVERIN.INI, the node directory it names and
// what each of its colour lines shows the caller and the sysop.
#pragma once

#include "doorhost/door_check.h"

void checkListerSettings(doorhost::DoorCheck& check);
