// Placeholder until its tests are written.
#include "analyzer_fixture.h"
