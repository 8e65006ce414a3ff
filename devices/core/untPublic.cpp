#include "untPublic.h"
