// The finding texts now live in the library, beside the API that reports them.
#include "api/finding_text.h"
