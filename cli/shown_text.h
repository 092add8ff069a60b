// The escaped texts now live below every subsystem: text/shown_text.h.
#include "text/shown_text.h"
