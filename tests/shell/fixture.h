#pragma once
// The asset table and configuration generated from tests/fixtures/shell.
#include "platform/shell/app_context.h"

namespace tw::shell {
const EmbeddedData& fixture_data();
}
