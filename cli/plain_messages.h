// The tool's plain messages live in the library (api/plain_messages.h), so that the
// operations of the public API give the same words.
#include "api/plain_messages.h"
