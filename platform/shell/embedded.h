#pragma once
// The front end and its configuration as compiled into the program; the
// definition is generated at build time from the built front end.
#include "platform/shell/app_context.h"

namespace tw::shell {

const EmbeddedData& embedded_data();

}  // namespace tw::shell
