// The tool's texts live in the library (text/tool_text.h), where the operations of the
// public API use them too.
#include "text/tool_text.h"
