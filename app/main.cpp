#include "app/run.h"

int main() {
  tw::app::run();
}
